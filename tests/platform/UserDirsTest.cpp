/*
 * Checks how a named user folder is found: first the parsing of the file's text, with the home
 * folder passed in, then the choice of the file that is read. The second test writes a different
 * folder into each candidate file, so the result tells which one was used. A lookup that finds no
 * usable line gives nullopt, not a default folder.
 */
#include "platform/UserDirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/StandInPrograms.h"
#include "support/TempFolder.h"

namespace {

TEST(UserDirs, TheDocumentsLineOfTheUserDirsFileNamesTheFolder) {
  struct Case {
    const char* text;
    std::optional<std::string> folder;
  };
  // $HOME counts only as a whole word at the start, so $HOMEWORK is refused, and a path must
  // otherwise be absolute. A trailing slash is dropped and escaped quotes are unescaped.
  const Case cases[] = {
      {"# written by "
       "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "/home/ann/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/papers/\"", "/srv/papers"},
      {"  XDG_DOCUMENTS_DIR = \"$HOME/My Files\"", "/home/ann/My Files"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", "/home/ann"},  // documents turned off: the home folder
      {"XDG_DOCUMENTS_DIR=\"$HOME/a \\\"b\\\"\"", "/home/ann/a \"b\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/New\"", "/home/ann/New"},  // the last wins
      {"XDG_DOCUMENTS_DIR=\"relative/Docs\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/Docs\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=$HOME/Docs", std::nullopt},  // unquoted
      {"#XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", std::nullopt},
      {"XDG_DOCUMENTS_DIRS=\"$HOME/Docs\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kf::userDirInText(c.text, "DOCUMENTS", "/home/ann"), c.folder) << c.text;
}

TEST(UserDirs, TheFileIsReadFromTheConfigFolderOrElseHomesConfig) {
  testsupport::TempFolder home;
  testsupport::TempFolder config;
  std::filesystem::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/FromHome\"\n";
  std::ofstream(config.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/FromConfig\"\n";
  const std::string h = home.path().string();
  {
    const testsupport::ScopedEnv set("XDG_CONFIG_HOME", config.path().c_str());
    EXPECT_EQ(kf::userDir("DOCUMENTS", h), h + "/FromConfig");
  }
  // The cast gives both list entries one type; a bare nullptr beside a string literal would not
  // compile here.
  for (const char* unusable : {static_cast<const char*>(nullptr), "relative/config"}) {
    const testsupport::ScopedEnv set("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(kf::userDir("DOCUMENTS", h), h + "/FromHome");
  }
  // An absolute config folder settles the matter: .config/user-dirs.dirs still exists under this
  // home, yet it is not used as a fallback.
  const testsupport::ScopedEnv empty("XDG_CONFIG_HOME", home.path().c_str());  // holds no such file
  EXPECT_EQ(kf::userDir("DOCUMENTS", h), std::nullopt);
}

}  // namespace
