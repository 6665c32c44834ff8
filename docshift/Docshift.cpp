// Docshift: copies, moves or deletes the suite's help folder "hlp" between the
// setup source folder and the installation folder named in the suite's
// registry key.
//
//   Docshift /Copy | /Commit      source help folder into the installation folder
//   Docshift /Move                the same, removing the source afterwards
//   Docshift /Delete | /Uninstall the installed help folder
//
// Exit code 1 without an argument or when the registry values cannot be read,
// 0 otherwise, whatever the folder operation's outcome.
#include <cstdio>
#include <string>

#include "FolderOperation.h"
#include "Platform.h"

namespace {

enum class ECommand { None, Copy, Move, Delete };

// The values are read into 260-byte buffers with a 259-byte limit: the text
// and its terminating zero must fit into 259 bytes.
constexpr size_t kRegValueLimit = 259;

ECommand SelectCommand(const std::string& strArg) {
  if (strArg == "/Copy" || strArg == "/Commit") return ECommand::Copy;
  if (strArg == "/Move") return ECommand::Move;
  if (strArg == "/Delete" || strArg == "/Uninstall") return ECommand::Delete;
  return ECommand::None;
}

bool ReadStringValue(const std::string& strName, std::string& strValue) {
  plat::_struct_reg_value value;
  if (plat::RegQueryValue(strName, value) != plat::kRegOk) return false;
  if (value.nType != plat::ERegType::String) return false;
  if (value.strValue.size() + 1 > kRegValueLimit) return false;
  strValue = value.strValue;
  return true;
}

void WriteOut(const std::string& strText) {
  std::fwrite(strText.data(), 1, strText.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  ECommand nCommand = SelectCommand(argv[1]);

  std::string strInstallLocation;
  std::string strSourceDir;
  if (plat::RegKeyExists() != plat::kRegOk || !ReadStringValue("InstallLocation", strInstallLocation) ||
      !ReadStringValue("SourceDir", strSourceDir)) {
    WriteOut("Error: RegOpenKey\n");
    std::fflush(stdout);
    return 1;
  }
  WriteOut(strSourceDir);
  WriteOut("\nCopying...\n");
  std::fflush(stdout);

  CFolderOperation operation;
  switch (nCommand) {
    case ECommand::Copy: operation.Copy(strSourceDir + "hlp", strInstallLocation); break;
    case ECommand::Move: operation.Move(strSourceDir + "hlp", strInstallLocation); break;
    case ECommand::Delete: operation.Delete(strInstallLocation + "hlp"); break;
    case ECommand::None: break;
  }
  return 0;
}
