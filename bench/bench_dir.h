// A directory of a benchmark's own for its database, under the temporary
// directory (TMPDIR chooses it) unless another base is given, with a unique name so that runs never
// meet, removed with everything in it when the object goes. Declare it before the member holding
// the database, so that the database is closed first. Header only, like the other helpers of the
// benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace dadavid::bench {

class BenchDir {
 public:
  explicit BenchDir(std::string_view name,
                    const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string tmpl = (base / ("dadavid-" + std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = tmpl;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dadavid::bench
