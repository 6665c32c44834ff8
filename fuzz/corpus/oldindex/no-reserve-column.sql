CREATE TABLE cnt_tb (rec_id, cam_id, hour, minute);
INSERT INTO cnt_tb VALUES ('R1',1,9,0);
