// Runs the Docshift program over real folder trees in a temporary folder and
// checks its standard output, its exit code and the trees afterwards. The
// registry key is a file below a private XDG_CONFIG_HOME.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Tree entries, also the form of a snapshot: "dir/", "file=text",
// "file=text (ro)" for a file without the owner's write bit, "link -> target".
using Tree = std::vector<std::string>;
const Tree kUnchanged = {"<unchanged>"};

// "${T}" in registry values and expected output stands for the tree's root.
std::string Expand(std::string text, const std::string& root) {
  for (size_t pos; (pos = text.find("${T}")) != std::string::npos;) text.replace(pos, 4, root);
  return text;
}

void BuildTree(const std::string& root, const Tree& tree) {
  for (const std::string& item : tree) {
    SCOPED_TRACE(item);
    size_t arrow = item.find(" -> ");
    size_t equals = item.find('=');
    if (arrow != std::string::npos) {
      fs::path link = fs::path(root) / item.substr(0, arrow);
      fs::create_directories(link.parent_path());
      fs::create_symlink(item.substr(arrow + 4), link);
    } else if (equals != std::string::npos) {
      std::string content = item.substr(equals + 1);
      bool readOnly = content.size() >= 5 && content.compare(content.size() - 5, 5, " (ro)") == 0;
      if (readOnly) content.resize(content.size() - 5);
      std::string path = root + "/" + item.substr(0, equals);
      m4test::WriteFile(path, content);
      if (readOnly) {
        ASSERT_EQ(plat::SetReadOnly(path, true), 0);
      }
    } else {
      ASSERT_EQ(item.back(), '/');
      m4test::MakeFolders(root + "/" + item);
    }
  }
}

// The tree below root as entries, links not followed, sorted.
Tree Snapshot(const std::string& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
    } else if (fs::is_directory(status)) {
      tree.push_back(rel + "/");
    } else {
      bool readOnly = (status.permissions() & fs::perms::owner_write) == fs::perms::none;
      tree.push_back(rel + "=" + m4test::ReadFile(it->path().string()) + (readOnly ? " (ro)" : ""));
    }
  }
  EXPECT_FALSE(ec) << ec.message();
  std::sort(tree.begin(), tree.end());
  return tree;
}

struct _struct_run_result {
  std::string strOutput;
  std::string strError;  // standard error
  int nExitCode = -1;
};

// Runs Docshift with args, XDG_CONFIG_HOME and HOME pointed at configHome;
// as the user (uid, gid) when one is given (the test then runs as root).
_struct_run_result RunDocshift(const std::vector<std::string>& args, const std::string& configHome,
                               const std::string& outputFile,
                               std::optional<std::pair<uid_t, gid_t>> user = std::nullopt) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    if (var.rfind("XDG_CONFIG_HOME=", 0) == 0 || var.rfind("HOME=", 0) == 0 ||
        var.rfind("XDG_CONFIG_DIRS=", 0) == 0)
      continue;
    env.push_back(var);
  }
  env.push_back("XDG_CONFIG_HOME=" + configHome);
  env.push_back("XDG_CONFIG_DIRS=" + configHome + "/xdg");  // not the machine's /etc/xdg
  env.push_back("HOME=" + configHome);
  std::vector<char*> envp;
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings = {M4_DOCSHIFT_EXE};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string errorFile = outputFile + ".err";
  _struct_run_result result;
  pid_t pid = 0;
  if (user) {
    const int outFd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid = fork();
    if (pid == 0) {
      if (dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0 || setgroups(0, nullptr) != 0 ||
          setgid(user->second) != 0 || setuid(user->first) != 0)
        _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(outFd);
    close(errFd);
    EXPECT_GT(pid, 0) << "cannot start " << argv[0];
    if (pid <= 0) return result;
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(err, 0) << "cannot start " << argv[0];
    if (err != 0) return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status)) << "Docshift did not exit normally";
  result.nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.strOutput = m4test::ReadFile(outputFile);
  result.strError = m4test::ReadFile(errorFile);
  return result;
}

const char* const kInstall = R"("InstallLocation"="${T}/app/")";
const char* const kSource = R"("SourceDir"="${T}/src/")";
const char* const kStarted = "${T}/src/\nCopying...\n";
const char* const kRegError = "Error: RegOpenKey\n";

struct _struct_case {
  const char* szName;
  std::vector<std::string> arRegistry;  // value lines of the key; empty: no key at all
  std::vector<std::string> arArgs;
  Tree arBefore;
  std::string strOutput;
  int nExitCode;
  Tree arAfter;  // sorted, or kUnchanged
  std::string strError = "";  // standard error, with an argument given
};

const Tree kSourceTree = {"src/hlp/a.txt=new A", "src/hlp/sub/b.txt=B", "src/hlp/sub/deep/c.txt=C"};

Tree Join(Tree a, const Tree& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The source tree as Snapshot lists it.
const Tree kSourceAfter = {"src/",          "src/hlp/",          "src/hlp/a.txt=new A",
                           "src/hlp/sub/",  "src/hlp/sub/b.txt=B", "src/hlp/sub/deep/",
                           "src/hlp/sub/deep/c.txt=C"};

// Outside the help folders: what a link may name and nothing may touch.
const Tree kOutside = {"out/keep.txt=K (ro)", "out/sub/x.txt=X"};
const Tree kOutsideAfter = {"out/", "out/keep.txt=K (ro)", "out/sub/", "out/sub/x.txt=X"};

// A help folder with links to a folder outside, to a file outside, to an
// enclosing folder, and to nothing.
Tree LinkedHelp(const std::string& help) {
  return {help + "/a.txt=A", help + "/tofolder -> ../../out", help + "/tofile -> ../../out/keep.txt",
          help + "/sub/up -> ../..", help + "/broken -> ../missing"};
}

std::vector<_struct_case> Cases() {
  std::vector<_struct_case> cases = {
      {"NoArgument", {kInstall, kSource}, {}, kSourceTree, "", 1, kUnchanged},
      {"LowerCaseCommandDoesNothing", {kInstall, kSource}, {"/copy"}, kSourceTree, kStarted, 0,
       kUnchanged},
      {"NoRegistryKey", {}, {"/Copy"}, kSourceTree, kRegError, 1, kUnchanged},
      {"SourceDirMissing", {kInstall}, {"/Copy"}, kSourceTree, kRegError, 1, kUnchanged},
      {"SourceDirNotAString", {kInstall, R"("SourceDir"=dword:00000001)"}, {"/Delete"},
       Join(kSourceTree, {"app/hlp/a.txt=A"}), kRegError, 1, kUnchanged},
      {"InstallLocationMissing", {kSource}, {"/Delete"}, Join(kSourceTree, {"app/hlp/a.txt=A"}),
       kRegError, 1, kUnchanged},
      {"SourceDirLongerThanItsBuffer",
       {kInstall, R"("SourceDir"="${T}/)" + std::string(300, 'x') + R"(/")"},
       {"/Copy"},
       kSourceTree,
       kRegError,
       1,
       kUnchanged},
      {"CopyReplacesAndCreates",
       {kInstall, kSource},
       {"/Copy"},
       Join(kSourceTree, {"app/hlp/a.txt=old A", "app/hlp/other.txt=keep"}),
       kStarted,
       0,
       Join(kSourceAfter, {"app/", "app/hlp/", "app/hlp/a.txt=new A", "app/hlp/other.txt=keep",
                           "app/hlp/sub/", "app/hlp/sub/b.txt=B", "app/hlp/sub/deep/",
                           "app/hlp/sub/deep/c.txt=C"})},
      {"CommitCreatesTheHelpFolder",
       {kInstall, kSource},
       {"/Commit", "ignored"},
       Join(kSourceTree, {"app/"}),
       kStarted,
       0,
       Join(kSourceAfter, {"app/", "app/hlp/", "app/hlp/a.txt=new A", "app/hlp/sub/",
                           "app/hlp/sub/b.txt=B", "app/hlp/sub/deep/", "app/hlp/sub/deep/c.txt=C"})},
      {"CopyIntoMissingInstallFolder", {kInstall, kSource}, {"/Copy"}, kSourceTree, kStarted, 0,
       kUnchanged, "Error: cannot copy ${T}/src/hlp into ${T}/app/: ${T}/app/ not found\n"},
      {"CopyOfMissingSource", {kInstall, kSource}, {"/Copy"}, {"app/hlp/a.txt=A"}, kStarted, 0,
       kUnchanged, "Error: cannot copy ${T}/src/hlp into ${T}/app/: ${T}/src/hlp not found\n"},
      // A file stands where the copy needs a folder and the other way round:
      // the system's refusal, with the path it concerns.
      {"CopyOntoAFolderInTheWay",
       {kInstall, kSource},
       {"/Copy"},
       {"src/hlp/a.txt=A", "app/hlp/a.txt/"},
       kStarted,
       0,
       kUnchanged,
       "Error: cannot copy ${T}/src/hlp into ${T}/app/: ${T}/src/hlp/a.txt -> ${T}/app/hlp/a.txt: Is a directory\n"},
      {"MoveOntoAFileInTheWay",
       {kInstall, kSource},
       {"/Move"},
       {"src/hlp/sub/b.txt=B", "app/hlp/sub=F"},
       kStarted,
       0,
       kUnchanged,
       "Error: cannot move ${T}/src/hlp into ${T}/app/: ${T}/app/hlp/sub/: File exists\n"},
      {"MoveWithReadOnlyFiles",
       {kInstall, kSource},
       {"/Move"},
       {"src/hlp/a.txt=new A (ro)", "src/hlp/sub/b.txt=B (ro)", "src/hlp/sub/deep/c.txt=C",
        "app/hlp/a.txt=old A", "app/hlp/other.txt=keep"},
       kStarted,
       0,
       {"app/", "app/hlp/", "app/hlp/a.txt=new A", "app/hlp/other.txt=keep", "app/hlp/sub/",
        "app/hlp/sub/b.txt=B", "app/hlp/sub/deep/", "app/hlp/sub/deep/c.txt=C", "src/"}},
      {"CopyOntoItsOwnParent",
       {R"("InstallLocation"="${T}/app")", R"("SourceDir"="${T}/app/")"},
       {"/Copy"},
       {"app/hlp/a.txt=A", "app/hlp/sub/b.txt=B"},
       "${T}/app/\nCopying...\n",
       0,
       kUnchanged},
      // The parent test misses a destination that ends with the separator;
      // the files must still not be copied onto themselves.
      {"CopyOntoItselfWithSeparator",
       {R"("InstallLocation"="${T}/app/")", R"("SourceDir"="${T}/app/")"},
       {"/Copy"},
       {"app/hlp/a.txt=A", "app/hlp/sub/b.txt=B"},
       "${T}/app/\nCopying...\n",
       0,
       kUnchanged,
       "Error: cannot copy ${T}/app/hlp into ${T}/app/: the destination ${T}/app/hlp is the source ${T}/app/hlp itself\n"},
      {"MoveOntoItselfWithSeparator",
       {R"("InstallLocation"="${T}/app/")", R"("SourceDir"="${T}/app/")"},
       {"/Move"},
       {"app/hlp/a.txt=A", "app/hlp/sub/b.txt=B"},
       "${T}/app/\nCopying...\n",
       0,
       kUnchanged,
       "Error: cannot move ${T}/app/hlp into ${T}/app/: the destination ${T}/app/hlp is the source ${T}/app/hlp itself\n"},
      {"DeleteWithReadOnlyFiles",
       {kInstall, kSource},
       {"/Delete"},
       Join(kSourceTree, {"app/keep.txt=K", "app/hlp/a.txt=A (ro)", "app/hlp/sub/b.txt=B (ro)",
                          "app/hlp/sub/c.txt=C", "app/hlp/empty/"}),
       kStarted,
       0,
       Join(kSourceAfter, {"app/", "app/keep.txt=K"})},
      {"UninstallDeletes",
       {kInstall, kSource},
       {"/Uninstall"},
       {"app/hlp/a.txt=A", "app/hlp/sub/b.txt=B"},
       kStarted,
       0,
       {"app/"}},
      {"DeleteOfMissingFolder", {kInstall, kSource}, {"/Delete"}, Join(kSourceTree, {"app/"}),
       kStarted, 0, kUnchanged, "Error: cannot delete ${T}/app/hlp: No such file or directory\n"},
      // Destination s/hlp/sub/ lies inside the source s/hlp: a copy would copy
      // its own copies; nothing is touched.
      {"DestinationInsideSource",
       {R"("InstallLocation"="${T}/s/hlp/sub/")", R"("SourceDir"="${T}/s/")"},
       {"/Copy"},
       {"s/hlp/sub/b.txt=B"},
       "${T}/s/\nCopying...\n",
       0,
       kUnchanged,
       "Error: cannot copy ${T}/s/hlp into ${T}/s/hlp/sub/: the destination ${T}/s/hlp/sub/hlp lies inside the "
       "source ${T}/s/hlp\n"},
      // A move whose installation folder lies in the help folder removed the
      // whole help folder, the copies with it.
      {"MoveIntoItsOwnHelpFolderChangesNothing",
       {R"("InstallLocation"="${T}/src/hlp/app/")", kSource},
       {"/Move"},
       Join(kSourceTree, {"src/hlp/app/old.txt=O"}),
       kStarted,
       0,
       kUnchanged,
       "Error: cannot move ${T}/src/hlp into ${T}/src/hlp/app/: the destination ${T}/src/hlp/app/hlp lies inside "
       "the source ${T}/src/hlp\n"},
      // The source lies in the help folder it would be moved to.
      {"MoveOfASourceInsideTheInstalledHelpFolder",
       {kInstall, R"("SourceDir"="${T}/app/hlp/setup/")"},
       {"/Move"},
       {"app/hlp/a.txt=A", "app/hlp/setup/hlp/a.txt=new A", "app/hlp/setup/hlp/setup/hlp/x.txt=X"},
       "${T}/app/hlp/setup/\nCopying...\n",
       0,
       kUnchanged,
       "Error: cannot move ${T}/app/hlp/setup/hlp into ${T}/app/: the source ${T}/app/hlp/setup/hlp lies inside "
       "the destination ${T}/app/hlp\n"},
      // Other spellings of the same places: "..", ".", doubled separators.
      {"MoveOntoItselfSpelledOtherwise",
       {R"("InstallLocation"="${T}/src/x/..//./")", kSource},
       {"/Move"},
       Join(kSourceTree, {"src/x/"}),
       kStarted,
       0,
       kUnchanged,
       "Error: cannot move ${T}/src/hlp into ${T}/src/x/..//./: the destination ${T}/src/x/..//./hlp is the "
       "source ${T}/src/hlp itself\n"},
      {"CopyIntoItselfThroughDotDot",
       {R"("InstallLocation"="${T}/app/../src/hlp/sub/")", kSource},
       {"/Copy"},
       Join(kSourceTree, {"app/"}),
       kStarted,
       0,
       kUnchanged,
       "Error: cannot copy ${T}/src/hlp into ${T}/app/../src/hlp/sub/: the destination "
       "${T}/app/../src/hlp/sub/hlp lies inside the source ${T}/src/hlp\n"},
      // A setup folder inside the installation folder, beside its help folder,
      // is no nesting: the move goes ahead.
      {"MoveFromASetupFolderInsideTheInstallFolder",
       {kInstall, R"("SourceDir"="${T}/app/setup/")"},
       {"/Move"},
       {"app/setup/hlp/a.txt=new A", "app/setup/hlp/sub/b.txt=B", "app/hlp/a.txt=old A"},
       "${T}/app/setup/\nCopying...\n",
       0,
       {"app/", "app/hlp/", "app/hlp/a.txt=new A", "app/hlp/sub/", "app/hlp/sub/b.txt=B", "app/setup/"}},
      // Links make places the same or nested whatever the texts say.
      {"MoveThroughALinkIntoItsOwnHelpFolder",
       {R"("InstallLocation"="${T}/app/")", kSource},
       {"/Move"},
       Join(kSourceTree, {"src/hlp/app/old.txt=O", "app -> src/hlp/app"}),
       kStarted,
       0,
       kUnchanged,
       "Error: cannot move ${T}/src/hlp into ${T}/app/: the destination ${T}/app/hlp lies inside the source "
       "${T}/src/hlp\n"},
      {"MoveFromALinkedSourceInsideTheInstalledHelpFolder",
       {kInstall, R"("SourceDir"="${T}/setup/")"},
       {"/Move"},
       {"app/hlp/a.txt=A", "app/hlp/old/hlp/a.txt=new A", "setup -> app/hlp/old"},
       "${T}/setup/\nCopying...\n",
       0,
       kUnchanged,
       "Error: cannot move ${T}/setup/hlp into ${T}/app/: the source ${T}/setup/hlp lies inside the destination "
       "${T}/app/hlp\n"},
      {"CopyOntoItselfThroughALinkedHelpFolder",
       {kInstall, kSource},
       {"/Copy"},
       Join(kSourceTree, {"app/hlp -> ../src/hlp"}),
       kStarted,
       0,
       kUnchanged,
       "Error: cannot copy ${T}/src/hlp into ${T}/app/: the destination ${T}/app/hlp is the source ${T}/src/hlp "
       "itself\n"},
      // A destination whose name merely begins with the source's lies outside
      // it: the whole tree is copied.
      {"DestinationNamedLikeSource",
       {R"("InstallLocation"="${T}/src/hlp2/")", kSource},
       {"/Copy"},
       Join(kSourceTree, {"src/hlp2/"}),
       kStarted,
       0,
       Join(kSourceAfter, {"src/hlp2/", "src/hlp2/hlp/", "src/hlp2/hlp/a.txt=new A",
                           "src/hlp2/hlp/sub/", "src/hlp2/hlp/sub/b.txt=B", "src/hlp2/hlp/sub/deep/",
                           "src/hlp2/hlp/sub/deep/c.txt=C"})},
      // Links: removed themselves, never entered, never followed into what
      // they name; a link to a file is copied as the file's contents.
      {"DeleteRemovesLinksNotWhatTheyName",
       {kInstall, kSource},
       {"/Delete"},
       Join(Join(kOutside, LinkedHelp("app/hlp")), {"app/keep.txt=K"}),
       kStarted,
       0,
       Join(kOutsideAfter, {"app/", "app/keep.txt=K"})},
      {"DeleteOfLinkedHelpFolder",
       {kInstall, kSource},
       {"/Delete"},
       Join(kOutside, {"app/hlp -> ../out"}),
       kStarted,
       0,
       Join(kOutsideAfter, {"app/"})},
      {"CopyNeverEntersLinkedFolders",
       {kInstall, kSource},
       {"/Copy"},
       Join(Join(kOutside, LinkedHelp("src/hlp")), {"app/"}),
       kStarted,
       0,
       Join(kOutsideAfter,
            {"app/", "app/hlp/", "app/hlp/a.txt=A", "app/hlp/sub/", "app/hlp/tofile=K", "src/",
             "src/hlp/", "src/hlp/a.txt=A", "src/hlp/broken -> ../missing", "src/hlp/sub/",
             "src/hlp/sub/up -> ../..", "src/hlp/tofile -> ../../out/keep.txt",
             "src/hlp/tofolder -> ../../out"})},
      // Links to folders are not copied: the source keeps them, and says so.
      {"MoveKeepsTheLinksItDidNotCopy",
       {kInstall, kSource},
       {"/Move"},
       Join(Join(kOutside, LinkedHelp("src/hlp")), {"app/"}),
       kStarted,
       0,
       Join(kOutsideAfter,
            {"app/", "app/hlp/", "app/hlp/a.txt=A", "app/hlp/sub/", "app/hlp/tofile=K", "src/", "src/hlp/",
             "src/hlp/broken -> ../missing", "src/hlp/sub/", "src/hlp/sub/up -> ../..",
             "src/hlp/tofolder -> ../../out"}),
       "Error: cannot move ${T}/src/hlp into ${T}/app/: the source ${T}/src/hlp is kept: its copy left out 3 "
       "entries (links to folders, or folders beyond the depth limit)\n"},
      // The help folder named by the registry is taken as it is named.
      {"CopyFromLinkedHelpFolder",
       {kInstall, kSource},
       {"/Copy"},
       Join(kOutside, {"src/hlp -> ../out", "app/"}),
       kStarted,
       0,
       Join(kOutsideAfter, {"app/", "app/hlp/", "app/hlp/keep.txt=K", "app/hlp/sub/",
                            "app/hlp/sub/x.txt=X", "src/", "src/hlp -> ../out"})},
  };
  return cases;
}

TEST(DocshiftProgram, CasesOverRealTrees) {
  for (const _struct_case& c : Cases()) {
    SCOPED_TRACE(c.szName);
    m4test::CTempFolder temp;
    const std::string root = temp / "t";
    const std::string configHome = temp / "cfg";
    m4test::MakeFolders(root);
    m4test::MakeFolders(configHome);
    if (!c.arRegistry.empty()) {
      std::string text =
          "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\r\n";
      for (const std::string& line : c.arRegistry) text += Expand(line, root) + "\r\n";
      m4test::WriteFile(configHome + "/Quillmark/ZEL4.reg", text);
    }
    BuildTree(root, c.arBefore);
    Tree before = Snapshot(root);

    _struct_run_result result = RunDocshift(c.arArgs, configHome, temp / "stdout.txt");

    EXPECT_EQ(result.strOutput, Expand(c.strOutput, root));
    EXPECT_EQ(result.nExitCode, c.nExitCode);
    if (!c.arArgs.empty()) {
      EXPECT_EQ(result.strError, Expand(c.strError, root));  // the usage only without an argument
    }
    Tree expected = c.arAfter == kUnchanged ? before : c.arAfter;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Snapshot(root), expected);
  }
}

// The usage goes to standard error without an argument and for --help;
// standard output and the exit code stay what they are without it.
TEST(DocshiftProgram, UsageOnStandardErrorOnly) {
  struct {
    const char* szName;
    std::vector<std::string> arArgs;
    bool bRegistry;
    const char* szOutput;
    int nExitCode;
    bool bUsage;
  } const cases[] = {
      {"no argument", {}, true, "", 1, true},
      {"--help without settings", {"--help"}, false, "Error: RegOpenKey\n", 1, true},
      {"--help with settings", {"--help"}, true, "${T}/src/\nCopying...\n", 0, true},
      {"-h", {"-h"}, true, "${T}/src/\nCopying...\n", 0, true},
      {"another word", {"/copy"}, true, "${T}/src/\nCopying...\n", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    m4test::CTempFolder temp;
    const std::string root = temp / "t";
    if (c.bRegistry) {
      m4test::WriteFile(temp / "cfg/Quillmark/ZEL4.reg",
                        Expand(std::string(kInstall) + "\n" + kSource + "\n", root));
    }
    m4test::MakeFolders(temp / "cfg");
    const _struct_run_result result = RunDocshift(c.arArgs, temp / "cfg", temp / "stdout.txt");
    EXPECT_EQ(result.strOutput, Expand(c.szOutput, root));
    EXPECT_EQ(result.nExitCode, c.nExitCode);
    EXPECT_EQ(result.strError.rfind("Usage: Docshift /Copy | /Commit | /Move | /Delete | /Uninstall\n", 0) == 0,
              c.bUsage)
        << result.strError;
  }
}

// The settings of every user of the machine give what the user's own file
// lacks: here the installation folder.
TEST(DocshiftProgram, ReadsTheSettingsOfEveryUser) {
  m4test::CTempFolder temp;
  const std::string root = temp / "t";
  m4test::WriteFile(temp / "cfg/Quillmark/ZEL4.reg", Expand(std::string(kSource) + "\n", root));
  m4test::WriteFile(temp / "cfg/xdg/Quillmark/ZEL4.reg", Expand(std::string(kInstall) + "\n", root));
  BuildTree(root, {"src/hlp/a.txt=A", "app/"});
  const _struct_run_result result = RunDocshift({"/Copy"}, temp / "cfg", temp / "stdout.txt");
  EXPECT_EQ(result.nExitCode, 0);
  EXPECT_EQ(result.strOutput, Expand("${T}/src/\nCopying...\n", root));
  EXPECT_EQ(m4test::ReadFile(root + "/app/hlp/a.txt"), "A");
}

// A delete that meets files it cannot make deletable (read-only files of
// another user, for an ordinary user) goes on with the rest, and names each
// file and each folder it left behind on standard error; the exit code stays 0.
TEST(DocshiftProgram, DeleteNamesEveryFileAndFolderItLeftBehind) {
  const passwd* user = getpwnam("nobody");
  if (geteuid() != 0 || !user) GTEST_SKIP() << "needs root and the user nobody to run Docshift as an ordinary user";
  m4test::CTempFolder temp;
  const std::string root = temp / "t";
  m4test::WriteFile(temp / "cfg/Quillmark/ZEL4.reg", Expand(std::string(kInstall) + "\n" + kSource + "\n", root));
  BuildTree(root, {"app/hlp/a/x.txt=X (ro)", "app/hlp/a/ok.txt=O", "app/hlp/b/y.txt=Y (ro)", "app/hlp/c/z.txt=Z",
                   "app/keep.txt=K"});
  // Everything the user's: the tree, the settings; but x.txt and y.txt stay root's.
  for (std::string path = temp.Path(); path.size() > 1; path = fs::path(path).parent_path().string())
    chmod(path.c_str(), 0755);
  for (const auto& entry : fs::recursive_directory_iterator(temp.Path())) {
    const std::string name = entry.path().filename().string();
    if (name == "x.txt" || name == "y.txt") continue;
    ASSERT_EQ(lchown(entry.path().c_str(), user->pw_uid, user->pw_gid), 0);
  }

  const _struct_run_result result =
      RunDocshift({"/Delete"}, temp / "cfg", temp / "stdout.txt", std::make_pair(user->pw_uid, user->pw_gid));
  EXPECT_EQ(result.nExitCode, 0);
  EXPECT_EQ(result.strOutput, Expand(kStarted, root));
  std::vector<std::string> lines;
  std::istringstream stream(result.strError);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  const std::string notEmpty = ": not removed: " + plat::ErrorText(ENOTEMPTY);
  const std::string notDeletable = ": cannot be made deletable (it is read-only or its status cannot be read)";
  std::vector<std::string> expected = {"Error: not deleted: " + root + "/app/hlp" + notEmpty,
                                       "Error: not deleted: " + root + "/app/hlp/a" + notEmpty,
                                       "Error: not deleted: " + root + "/app/hlp/a/x.txt" + notDeletable,
                                       "Error: not deleted: " + root + "/app/hlp/b" + notEmpty,
                                       "Error: not deleted: " + root + "/app/hlp/b/y.txt" + notDeletable};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected)
      << result.strError;
  EXPECT_EQ(Snapshot(root + "/app"),
            (Tree{"hlp/", "hlp/a/", "hlp/a/x.txt=X (ro)", "hlp/b/", "hlp/b/y.txt=Y (ro)", "keep.txt=K"}));
}

}  // namespace
