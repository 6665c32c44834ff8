// --config FILE: the settings file named on the command line is the one read
// and written; the program folder's is left alone.
#include <filesystem>

#include "CliFixture.h"

using namespace m4repairtest;

namespace {

class ConfigOptionCliTest : public CCliFixture {};

}  // namespace

TEST_F(ConfigOptionCliTest, ReadsAndRecordsInTheNamedSettingsFile) {
  const _struct_store_manifest manifest = Generate(1, 4, 2, 0, 0);
  const std::string named = m_temp / "elsewhere/site.ini";
  m4test::MakeFolders(m_temp / "elsewhere");
  std::filesystem::rename(Config(), named);

  // The cameras of the named file tell the unregistered ones.
  _struct_cli_result r = Run({"rebuild", "--config", named, "--folder", Store(), "--delete-unregistered"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(plat::GetProfileString("MAIN", "RepairDate", "<none>", named), "RepairOK");
  EXPECT_EQ(plat::GetProfileString("MAIN", "RepairFolder", "<none>", named), Store());
  EXPECT_FALSE(plat::PathExists(Config())) << "the program folder's settings file was written";
  for (const auto& file : manifest.arFile) {
    const bool bRegistered =
        std::find(manifest.arRegistered.begin(), manifest.arRegistered.end(), file.nCamera) != manifest.arRegistered.end();
    EXPECT_EQ(plat::PathExists(file.strPath), bRegistered) << file.strPath;
  }

  // The save folder of the named file, as without --config from the program folder's.
  r = Run({"list", "--config", named});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_NE(r.strOut.find("folder: " + Store()), std::string::npos) << r.strOut;
  r = Run({"verify", "--config", named});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_FALSE(plat::PathExists(Config()));
}
