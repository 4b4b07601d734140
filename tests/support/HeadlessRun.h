#pragma once
// The real program run headless, as outside drivers run it: a script file in a folder of the test's own,
// the save under its "data" folder, and what the program printed and wrote back.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.h"

namespace testsupport {

struct RunResult {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
  // The snapshots printed, in order: the output lines that are JSON objects with a "scene".
  std::vector<nlohmann::json> states() const {
    std::vector<nlohmann::json> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.contains("scene")) v.push_back(j);
    }
    return v;
  }
};

// `keyfall --headless --data-dir FOLDER/data ARGS --script FOLDER/script.txt` with the script written
// there first; the output and the errors go through files in the folder. `environment`: assignments put
// before the command, e.g. "KEYFALL_LOG=1 ".
inline RunResult runHeadless(const std::filesystem::path& folder, const std::string& args,
                             const std::string& script, const std::string& environment = "") {
  const std::filesystem::path scriptFile = folder / "script.txt";
  std::ofstream(scriptFile) << script;
  const std::filesystem::path out = folder / "out.txt", err = folder / "err.txt";
  const std::string cmd = environment + std::string(KEYFALL_BINARY_DIR) + "/keyfall --headless --data-dir '" +
                          (folder / "data").string() + "' " + args + " --script '" + scriptFile.string() +
                          "' > '" + out.string() + "' 2> '" + err.string() + "'";
  RunResult r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace testsupport
