/*
 * Checks two ways of reading the settings file against files written into a sandbox. The first is
 * the global model: SetConfigPath names the file, load_config reads it, and GetConfigValue and
 * GetCameraSectionList then answer from memory, so the path must be set before the load. The
 * second is CSettingsFile, an object tied to one path that reads and writes that file by section
 * and key. The two differ in their rules, for example in whether the case of a key matters. The
 * last test covers the helpers that build, recognise and trim names.
 */
#include <gtest/gtest.h>

#include "Platform.h"
#include "RecoverCommon.h"
#include "SettingsFile.h"
#include "TestSupport.h"

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own sandbox and
// writes its own settings file there.
class SettingsFile : public ::testing::Test {
 protected:
  // Writes the text, points the program at it and loads it. The ASSERT leaves only this method
  // when it fails; the calling test goes on with its next line.
  void Load(const std::string& text, int expected = 0) {
    path = box.ProgramFolder() + "etc/config4.ini";
    m4test::WriteFile(path, text);
    SetConfigPath(path);
    ASSERT_EQ(load_config(), expected);
  }
  // Starts from an empty list because GetCameraSectionList appends to what it is given.
  std::vector<std::string> Cameras() {
    std::vector<std::string> list;
    GetCameraSectionList(list);
    return list;
  }
  m4test::CSandbox box;
  std::string path;
};

}  // namespace

TEST_F(SettingsFile, ParseRules) {
  Load("SaveFolder=D:\\Top\r\n"
       "[CAMERA_00001]\r\n"
       "CameraName = Front door \r\n"
       "CamSaveFolder=E:\\a=b\r\n"
       "CAMERANAME=upper\r\n"
       "cameraname=lower\r\n"
       "Address=10.0.0.1\r\n"
       "[ CAMERA_00002 ]\r\n"
       "CameraName=spaced section\r\n"
       "[CAMERA_00003\r\n"
       "CameraName=still in the spaced section\r\n"
       "[CAMERA_00004]trailing text\r\n"
       "CameraName=first\r\n"
       "CameraName=second\r\n"
       "=\r\n"
       "no equals sign\r\n"
       "\t[MAIN]\t\r\n"
       "SaveFolder = D:\\Rec\r\n");
  EXPECT_EQ(GetConfigValue("MAIN", "SaveFolder", "x"), "D:\\Rec");  // later MAIN line replaces the first
  EXPECT_EQ(GetConfigValue("CAMERA_00001", "CameraName", ""), "Front door");
  // The line is split at its first equals sign, so a value may hold more of them.
  EXPECT_EQ(GetConfigValue("CAMERA_00001", "CamSaveFolder", ""), "E:\\a=b");
  EXPECT_EQ(GetConfigValue("CAMERA_00001", "Address", "none"), "none");  // not kept by this reader
  // Keys are matched by exact case: the lines CAMERANAME=upper and cameraname=lower neither
  // replace "Front door" nor can be looked up themselves.
  EXPECT_EQ(GetConfigValue("CAMERA_00001", "CAMERANAME", "none"), "none");
  // Blanks inside the brackets stay part of the section's name. The header [CAMERA_00003 has no
  // closing bracket and opens no section, so the CameraName below it overwrites "spaced section"
  // here.
  EXPECT_EQ(GetConfigValue(" CAMERA_00002 ", "CameraName", ""), "still in the spaced section");
  EXPECT_EQ(GetConfigValue("CAMERA_00002", "CameraName", "none"), "none");
  // Text after the closing bracket is ignored, and of two equal keys the later one wins.
  EXPECT_EQ(GetConfigValue("CAMERA_00004", "CameraName", ""), "second");
  EXPECT_EQ(GetConfigValue("MISSING", "CameraName", "dflt"), "dflt");
  EXPECT_EQ(g_mapConfig.count("MISSING"), 0u);  // look-ups add nothing
}

TEST_F(SettingsFile, KeysBeforeAnySectionBelongToMain) {
  Load("SaveFolder=D:\\First\n[X]\nCameraName=x\n");
  EXPECT_EQ(GetConfigValue("MAIN", "SaveFolder", ""), "D:\\First");
}

TEST_F(SettingsFile, TextModeEndOfFileAndLongLines) {
  std::string longValue(10000, 'v');
  // The byte 0x1A ends the text on every platform, so the section after it must not be seen. The
  // escape stops at "[" because that is no hexadecimal digit.
  Load("[CAMERA_00001]\r\nCamSaveFolder=" + longValue + "\r\nCameraName=cam\r\n\x1A[CAMERA_00002]\r\nCameraName=after eof\r\n");
  // A line longer than the read buffer arrives in pieces; the first piece holds the key.
  EXPECT_EQ(GetConfigValue("CAMERA_00001", "CamSaveFolder", "").size(), 9215u - 14u);
  // The first piece keeps 9201 of the 10000 characters. The remaining 799 hold no equals sign and
  // change nothing, so the next key is read as usual.
  EXPECT_EQ(GetConfigValue("CAMERA_00001", "CameraName", ""), "cam");
  EXPECT_EQ(GetConfigValue("CAMERA_00002", "CameraName", "none"), "none");
}

TEST_F(SettingsFile, CameraSectionList) {
  Load("[CAMERA_00010]\nCameraName=a\n[CAMERA_00000]\nCameraName=b\n[CAMERA_65535]\nCameraName=c\n"
       "[CAMERA_]\nCameraName=d\n[CAMERA_0]\nCameraName=e\n[CAMERA_1x]\nCameraName=f\n[MAIN]\nSaveFolder=s\n"
       "[CAMERA_00002]\nCameraName=g\n");
  std::vector<std::string> list = {"kept"};
  GetCameraSectionList(list);
  // The result is in order of name, not of the file, and follows the entry already there.
  // CAMERA_00000, CAMERA_65535 and CAMERA_1x are left out, while CAMERA_0 stays: the spelling
  // decides, not the number.
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "CAMERA_", "CAMERA_0", "CAMERA_00002", "CAMERA_00010"}));
}

TEST_F(SettingsFile, MissingAndUnreadableFiles) {
  Load("[CAMERA_00001]\nCameraName=a\n");
  SetConfigPath(box.ProgramFolder() + "etc/absent.ini");
  // A missing file is no failure for the caller, yet it is logged with errno 2 as checked below;
  // an unreadable one gives -1.
  EXPECT_EQ(load_config(), 0);
  EXPECT_EQ(Cameras().size(), 1u);  // the model is left as it was
  SetConfigPath(box.ProgramFolder() + "etc");  // a folder cannot be read as the file
  EXPECT_EQ(load_config(), -1);
  EXPECT_EQ(Cameras().size(), 1u);
  std::string log = m4test::ReadFile(box.ProgramFolder() + "logs/recover/recover_log_20170117.txt");
  EXPECT_NE(log.find(",INF,"), std::string::npos);
  EXPECT_NE(log.find("{1020}load_config() File Open Error. (errno:2)"), std::string::npos);
#ifdef _WIN32
  EXPECT_NE(log.find("{1020}load_config() File Open Error. (errno:13)"), std::string::npos);
#else
  // Opening or reading a folder as a file fails with EISDIR (21) here, whereas Windows reports
  // EACCES (13).
  EXPECT_NE(log.find("{1020}load_config() File Open Error. (errno:21)"), std::string::npos);
#endif
}

// A settings-file object reads and writes its own file only: another one,
// or the program's, is left as it was; without a file reads give their
// defaults and writes fail.
TEST_F(SettingsFile, AnObjectReadsAndWritesItsOwnFileOnly) {
  Load("[MAIN]\nRepairDate=RepairOK\n");
  const std::string copyPath = box.ProgramFolder() + "etc/copy.ini";
  m4test::WriteFile(copyPath, "[MAIN]\nRepairDate=20170117\n");
  const CSettingsFile program = CSettingsFile::Program();
  const CSettingsFile copy(copyPath);
  EXPECT_EQ(program.Path(), path);
  // Section and key are found in any case here, unlike in GetConfigValue.
  EXPECT_EQ(copy.GetProfileString("main", "repairdate", "none"), "20170117");
  EXPECT_TRUE(copy.WriteProfileString("MAIN", "RepairDate", "RepairOK"));
  // The section does not exist yet, so the write has to create it. That is also why the copy has
  // no camera problem below while the program's file still has one.
  EXPECT_TRUE(copy.WriteProfileString("CAMERA_00002", "Address", "10.0.0.2"));
  EXPECT_EQ(copy.GetProfileString("CAMERA_00002", "Address", ""), "10.0.0.2");
  EXPECT_EQ(copy.CameraSettingsProblem(), "");
  EXPECT_EQ(program.CameraSettingsProblem(), "has no camera sections");
  EXPECT_EQ(m4test::ReadFile(path), "[MAIN]\nRepairDate=RepairOK\n");

  const CSettingsFile none;
  EXPECT_TRUE(none.IsNone());
  EXPECT_EQ(none.GetProfileString("MAIN", "RepairDate", "default"), "default");
  EXPECT_FALSE(none.WriteProfileString("MAIN", "RepairDate", "RepairOK"));
  EXPECT_EQ(none.CameraSettingsProblem(), "was not found");
}

TEST(SettingsNames, MakeCameraSectionAndTrim) {
  EXPECT_EQ(MakeCameraSection(7), "CAMERA_00007");
  // Only the last five digits are kept, so 123456 and 23456 give the same name; negative numbers
  // become 00000.
  EXPECT_EQ(MakeCameraSection(123456), "CAMERA_23456");
  EXPECT_EQ(MakeCameraSection(-3), "CAMERA_00000");
  EXPECT_EQ(MakeCameraSection(65535), "CAMERA_65535");
  // The prefix alone is accepted, and the digits after it may be of another number than five.
  EXPECT_TRUE(IsCameraSection("CAMERA_"));
  EXPECT_TRUE(IsCameraSection("CAMERA_0012"));
  EXPECT_FALSE(IsCameraSection("camera_00012"));
  EXPECT_FALSE(IsCameraSection("CAMERA_12a"));
  EXPECT_EQ(TrimText(" \t\r\nx y\r\n \t"), "x y");
  EXPECT_EQ(TrimText(" \t\r\n"), "");
}
