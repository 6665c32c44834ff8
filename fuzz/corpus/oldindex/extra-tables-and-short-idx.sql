CREATE TABLE cnt_tb (cnt_id INTEGER PRIMARY KEY AUTOINCREMENT,rec_id TEXT,cam_id INTEGER,hour INTEGER,minute INTEGER,start_time INTEGER,end_time INTEGER,size INTEGER,img INTEGER,reserve01 TEXT,reserve02 NONE,reserve03 NONE,reserve04 NONE,reserve05 NONE,reserve06 NONE,reserve07 NONE,reserve08 NONE,reserve09 NONE,reserve10 NONE);
CREATE TABLE idx_tb (rec_id TEXT, cam_id INTEGER);
CREATE TABLE other (a, b, c); INSERT INTO other VALUES (1,2,3);
CREATE VIEW v AS SELECT * FROM cnt_tb; CREATE INDEX ix ON cnt_tb(rec_id, cam_id); CREATE TRIGGER t AFTER INSERT ON cnt_tb BEGIN INSERT INTO other VALUES (new.rec_id,0,0); END;
INSERT INTO cnt_tb (rec_id,cam_id,hour,minute,reserve01) VALUES ('R1',1,9,0,'via trigger');
