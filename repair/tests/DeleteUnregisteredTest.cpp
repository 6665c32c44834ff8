// The delete option against settings files that do not say one thing about
// a camera: repeated or disagreeing sections, a section name that is not the
// camera's five digits. That camera's recordings are kept, and the log and
// CameraDeleteRefusals say why; the other cameras are treated as usual.
#include <map>
#include <set>
#include <string>

#include "RepairTestUtil.h"

using namespace m4repairtest;

namespace {

constexpr int kDay1 = 20170117;

class DeleteUnregisteredTest : public CRepairFixture {};

// The settings of four cameras; camera 4 is the unregistered one unless a
// case says otherwise. Each camera's lines are in sections[camera].
std::string Settings(const std::map<int, std::string>& sections, const std::string& tail = {}) {
  std::string text = "[MAIN]\r\nSaveFolder=/x\r\n";
  for (const auto& [camera, lines] : sections) text += lines;
  return text + tail;
}

const char* const kCamera1 = "[CAMERA_00001]\r\nCameraName=Camera 1\r\nAddress=192.0.2.1\r\n";
const char* const kCamera2 = "[CAMERA_00002]\r\nCameraName=Camera 2\r\nAddress=192.0.2.2\r\n";
const char* const kCamera3 = "[CAMERA_00003]\r\nCameraName=Camera 3\r\nAddress=192.0.2.3\r\n";
const char* const kCamera4 = "[CAMERA_00004]\r\nCameraName=Camera 4\r\n";

}  // namespace

TEST_F(DeleteUnregisteredTest, ACameraTheSettingsFileDoesNotSayOneThingAboutIsLeftAlone) {
  struct {
    const char* name;
    std::string settings;
    std::map<int, std::string> refused;  // camera -> start of the reason; the others as registered says
    std::set<int> deleted;               // cameras whose recordings go
  } const cases[] = {
      {"one section each: camera 4 goes",
       Settings({{1, kCamera1}, {2, kCamera2}, {3, kCamera3}, {4, kCamera4}}), {}, {4}},
      {"a section with only a name before the one with the address",
       "[CAMERA_00001]\r\nCameraName=Camera 1\r\n" + Settings({{2, kCamera2}, {3, kCamera3}, {4, kCamera4}}, kCamera1),
       {{1, "the settings file has 2 sections of camera 1: [CAMERA_00001] [CAMERA_00001]"}}, {4}},
      {"a section repeated with an address after one without",
       Settings({{1, kCamera1}, {2, kCamera2}, {3, kCamera3}, {4, kCamera4}},
                "[CAMERA_00004]\r\nAddress=192.0.2.4\r\n"),
       {{4, "the settings file has 2 sections of camera 4"}}, {}},
      {"a section name of one digit",
       Settings({{1, "[CAMERA_1]\r\nAddress=192.0.2.1\r\n"}, {2, kCamera2}, {3, kCamera3}, {4, kCamera4}}),
       {{1, "its section is written [CAMERA_1], not [CAMERA_00001]"}}, {4}},
      {"a section name of six digits",
       Settings({{1, kCamera1}, {2, kCamera2}, {3, kCamera3}, {4, "[CAMERA_000004]\r\nCameraName=Camera 4\r\n"}}),
       {{4, "its section is written [CAMERA_000004], not [CAMERA_00004]"}}, {}},
      {"a section name in other letter case",
       Settings({{1, kCamera1}, {2, kCamera2}, {3, "[camera_00003]\r\nAddress=192.0.2.3\r\n"}, {4, kCamera4}}),
       {{3, "its section is written [camera_00003], not [CAMERA_00003]"}}, {4}},
#ifndef _WIN32  // Windows' profile functions rewrite such a header when the run records its keys
      {"blanks inside the brackets",
       Settings({{1, kCamera1}, {2, "[ CAMERA_00002 ]\r\nAddress=192.0.2.2\r\n"}, {3, kCamera3}, {4, kCamera4}}),
       {{2, "its section is written [ CAMERA_00002 ], not [CAMERA_00002]"}}, {4}},
#endif
      {"an empty address, then another",
       Settings({{1, kCamera1}, {2, kCamera2}, {3, kCamera3}, {4, "[CAMERA_00004]\r\nAddress=\r\nAddress=192.0.2.4\r\n"}}),
       {{4, "its section [CAMERA_00004] gives \"Address\" 2 times with different values"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Store());
    std::filesystem::remove_all(m_sandbox.ProgramFolder() + "logs");
    _struct_store_options o = Options();
    o.nDays = 1;
    const _struct_store_manifest manifest = Generate(o);
    m4test::WriteFile(g_strConfigPath, c.settings);

    CRecoverProcess process(plat::SystemFileSystem());
    Prepare(process, {kDay1}, RunOptions(true));
    ASSERT_EQ(process.DoRecover(), 0);
    EXPECT_TRUE(process.GetItem(0).bDone);
    EXPECT_EQ(process.DeleteRefusal(), "");
    for (const auto& f : manifest.arFile) {
      EXPECT_EQ(plat::PathExists(f.strPath), c.deleted.count(f.nCamera) == 0) << f.strPath;
    }
    const std::map<int, std::string> refusals = process.CameraDeleteRefusals();
    EXPECT_EQ(refusals.size(), c.refused.size());
    const std::string log = LogText();
    for (const auto& [camera, reason] : c.refused) {
      ASSERT_EQ(refusals.count(camera), 1u) << camera;
      EXPECT_EQ(refusals.at(camera).rfind(reason, 0), 0u) << refusals.at(camera);
      EXPECT_NE(log.find("{3035}DeleteData() Not Done: " + reason), std::string::npos) << log;
    }
  }
}

// A settings file far beyond any the suite writes is not read: the delete
// option is refused before anything is deleted, and the reader says why.
TEST_F(DeleteUnregisteredTest, ASettingsFileBeyondTheLimitIsRefusedWithItsSize) {
  _struct_store_options o = Options();
  o.nDays = 1;
  const _struct_store_manifest manifest = Generate(o);
  const std::string line = "Comment=" + std::string(120, 'x') + "\r\n";
  std::string big;
  while (big.size() <= static_cast<size_t>(kSettingsFileMaxBytes)) big += line;
  m4test::WriteFile(g_strConfigPath, big + Settings({{1, kCamera1}, {2, kCamera2}, {3, kCamera3}, {4, kCamera4}}));
  const std::string size = std::to_string(big.size() + Settings({{1, kCamera1}, {2, kCamera2}, {3, kCamera3},
                                                                  {4, kCamera4}}).size());

  EXPECT_EQ(CameraSettingsProblem(g_strConfigPath),
            "is " + size + " bytes long, more than the 4194304 bytes a settings file may have");
  EXPECT_EQ(load_config(), -1);

  CRecoverProcess process(plat::SystemFileSystem());
  Prepare(process, {kDay1}, RunOptions(true));
  ASSERT_EQ(process.DoRecover(), 0);
  for (const auto& f : manifest.arFile) EXPECT_TRUE(plat::PathExists(f.strPath)) << f.strPath;
  EXPECT_NE(process.DeleteRefusal().find("more than the 4194304 bytes"), std::string::npos) << process.DeleteRefusal();
  EXPECT_NE(LogText().find("{3036}load_config() Not Read: the settings file " + g_strConfigPath + " is " + size),
            std::string::npos);
}
