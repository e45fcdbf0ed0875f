// The names in a directory, "." and ".." left out (none when it cannot be
// read).
#pragma once
#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

namespace testfiles {

inline std::vector<std::string> fileNames(const std::string& dir)
{
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

}  // namespace testfiles
