// Docshift: copies, moves or deletes the suite's help folder "hlp" between the
// setup source folder and the installation folder named in the suite's
// registry key.
//
//   Docshift /Copy | /Commit      source help folder into the installation folder
//   Docshift /Move                the same, removing the source afterwards
//   Docshift /Delete | /Uninstall the installed help folder
//
// Exit code 1 without an argument or when the registry values cannot be read,
// 0 otherwise, whatever the folder operation's outcome. Without an argument,
// and for --help or -h, the usage goes to standard error; standard output and
// the exit code stay as they are for any other word. A failed operation says
// on standard error what it was, the path concerned and what went wrong, and
// so does each file and folder a delete or move left behind.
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

void WriteUsage() {
  std::fputs(
      "Usage: Docshift /Copy | /Commit | /Move | /Delete | /Uninstall\n"
      "Copies, moves or deletes the recorder suite's help folder \"hlp\" between the setup source\n"
      "folder and the installation folder, the values \"SourceDir\" and \"InstallLocation\" of the\n"
      "suite's settings.\n"
      "  /Copy, /Commit        copy SourceDir + \"hlp\" into InstallLocation, replacing files\n"
      "  /Move                 the same, deleting the source afterwards\n"
      "  /Delete, /Uninstall   delete InstallLocation + \"hlp\"\n"
      "The words are compared exactly; any other word does nothing.\n"
      "Exit status: 1 without an argument or when the settings cannot be read, else 0.\n",
      stderr);
}

void WriteOut(const std::string& strText) {
  std::fwrite(strText.data(), 1, strText.size(), stdout);
}

// "Error: cannot move <source> into <destination>: <path>: <reason>"; the
// path is left out when it is strPath, the one the operation was given.
void WriteFailure(const std::string& strWhat, const std::string& strPath, const CFolderOperation& operation) {
  const std::string strLine =
      "Error: cannot " + strWhat + " " + strPath + ": " + operation.ErrorMessage(strPath) + "\n";
  std::fwrite(strLine.data(), 1, strLine.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    WriteUsage();
    return 1;
  }
  const std::string strArg = argv[1];
  if (strArg == "--help" || strArg == "-h") WriteUsage();
  ECommand nCommand = SelectCommand(strArg);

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

  const std::string strSource = strSourceDir + "hlp";
  const std::string strInstalled = strInstallLocation + "hlp";
  CFolderOperation operation;
  switch (nCommand) {
    case ECommand::Copy:
      if (!operation.Copy(strSource, strInstallLocation)) {
        WriteFailure("copy " + strSource + " into", strInstallLocation, operation);
      }
      break;
    case ECommand::Move:
      if (!operation.Move(strSource, strInstallLocation)) {
        WriteFailure("move " + strSource + " into", strInstallLocation, operation);
      }
      break;
    case ECommand::Delete:
      if (!operation.Delete(strInstalled)) WriteFailure("delete", strInstalled, operation);
      break;
    case ECommand::None: break;
  }
  for (const std::string& strLeft : operation.LeftBehind()) {
    const std::string strLine = "Error: not deleted: " + strLeft + "\n";
    std::fwrite(strLine.data(), 1, strLine.size(), stderr);
  }
  return 0;
}
