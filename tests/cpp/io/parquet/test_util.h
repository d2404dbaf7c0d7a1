// Helpers of the Parquet tests: a scratch directory, the oracle script run
// through python3, and JSON Lines files read into values.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "raw_temporal.h"

namespace dadavid::parquet::testing {

// Values read from JSON texts, one per row.
inline std::vector<json::Value> rows_of(std::initializer_list<const char*> texts) {
  std::vector<json::Value> rows;
  for (const char* t : texts) rows.push_back(json::read_json(t).value());
  return rows;
}

// A directory removed with its content when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dadavid-parquet-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The exit status of the oracle with these arguments; 77 means pyarrow or
// DuckDB is missing. Its output goes to `output`.
inline int run_oracle(const std::string& args, std::string& output) {
  ScratchDir log;
  std::string log_file = (log.path() / "out.txt").string();
  std::string cmd = "python3 '" DADAVID_PARQUET_ORACLE "' " + args + " >'" + log_file + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(log_file);
  std::stringstream ss;
  ss << in.rdbuf();
  output = ss.str();
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

inline std::vector<json::Value> read_jsonl(const std::filesystem::path& p) {
  std::vector<json::Value> rows;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    auto v = json::read_json(line);
    if (v.ok()) rows.push_back(std::move(v).value());
  }
  return rows;
}

}  // namespace dadavid::parquet::testing
