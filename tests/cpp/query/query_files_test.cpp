// The data-driven query suite: every tests/queries/**/*.test file, one
// GoogleTest per query or explain block, named after the file and the
// block's line (queries_<area>.<topic>_L<line>).
//
// A file runs three times, each time from its first block on a fresh
// temporary database and on a thread of its own: with the row-pipeline-only
// switch off, with it on, and with it off but the vectorized executor
// declined, so that the row pipeline runs the very plan the vectorized
// executor was offered (the switches are per thread; each run sets its
// thread's switches explicitly, so the test environment's variables play no
// part). Setup statements must succeed; every query's answer must match the
// block's expectation in every run, and the runs must agree with each
// other. A block with an "executor" line also checks which executor
// answered in the first run. An explain block's plan
// text is checked in the run with the switch off only: the switch turns the
// operator rewrites off, so the other run's plan differs by design. Blocks
// see the writes of the blocks before them, so a case is the state the file
// built up to it.
//
// Within one process a file runs once per switch setting and every case of
// it reads the stored answers; ctest runs each case in its own process,
// which runs the file up to that case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/graph_handle.h"
#include "core/temp_db.h"
#include "cypher/exec/statement/explain.h"
#include "cypher/exec/statement/read_query.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/exec/vectorized/vectorized_switch.h"
#include "json/reader.h"
#include "query_answer.h"
#include "query_file.h"

#ifndef DADAVID_QUERY_DIR
#error "DADAVID_QUERY_DIR must name the tests/queries folder"
#endif

namespace dadavid::testing {
namespace {

namespace fs = std::filesystem;

// One run of a file: the answer text of every block (empty for setup), or
// the reason the run could not go on.
struct FileRun {
  std::vector<std::string> answers;
  std::vector<bool> vectorized;  // per block: the vectorized executor answered
  // Per block: how a later variant's answer differed from the first's.
  std::vector<std::string> variant_diffs;
  std::string failure;
};

std::string run_one(const core::GraphHandle& graph, const std::string& text,
                    const std::optional<std::string>& params_text, std::string& failure) {
  cypher::Value params;
  if (params_text) {
    auto p = json::read_json(*params_text);
    if (!p.ok() || !p.value().is_object()) {
      failure = "params is not a JSON object: " + *params_text;
      return "";
    }
    params = p.value();
  }
  return answer_text(cypher::run_query_with_params(graph, text, params));
}

// The plan text without its final line feed, as a block writes it.
std::string explain_text(const core::GraphHandle& graph, const std::string& text) {
  auto r = cypher::explain_query(graph, text);
  if (!r.ok()) return "error: " + cypher::to_string(r.error());
  std::string plan = std::move(r.value());
  if (!plan.empty() && plan.back() == '\n') plan.pop_back();
  return plan;
}

// Runs setup or fixture statements; the first failure ends the run.
void run_statements(const core::GraphHandle& graph, const QueryBlock& block, FileRun& run) {
  for (const std::string& statement : block.statements) {
    std::string answer = run_one(graph, statement, std::nullopt, run.failure);
    if (answer.rfind("error: ", 0) == 0) {
      run.failure = (block.kind == BlockKind::Setup ? "setup" : "fixture") +
                    std::string(" at line ") + std::to_string(block.line) +
                    " failed: " + statement + "\n  " + answer;
    }
    if (!run.failure.empty()) return;
  }
}

// Runs the blocks up to and including `last` on a fresh database that
// starts with `variant`. With `only_last`, a case under a fixture before
// `last` is left out: nothing after it depends on it.
FileRun run_file_here(const QueryFile& file, size_t last, const std::string& variant,
                      bool only_last) {
  FileRun run;
  std::string dir = core::testing::make_temp_dir();
  {
    auto opened = core::open_graph(dir);
    if (!opened.ok()) {
      run.failure = "cannot open a database: " + opened.error().message();
      fs::remove_all(dir);
      return run;
    }
    const core::GraphHandle& graph = **opened;
    if (!variant.empty()) {
      std::string answer = run_one(graph, variant, std::nullopt, run.failure);
      if (answer.rfind("error: ", 0) == 0)
        run.failure = "variant " + variant + " failed:\n  " + answer;
    }
    const QueryBlock* fixture = nullptr;
    for (size_t i = 0; run.failure.empty() && i <= last && i < file.blocks.size(); ++i) {
      const QueryBlock& block = file.blocks[i];
      if (block.kind == BlockKind::Setup || block.kind == BlockKind::Fixture) {
        if (block.kind == BlockKind::Fixture) fixture = &block;
        if (block.kind == BlockKind::Setup) run_statements(graph, block, run);
        run.answers.emplace_back();
        continue;
      }
      if (fixture && only_last && i < last) {
        run.answers.emplace_back();
        continue;
      }
      if (fixture) {
        run_statements(graph, *fixture, run);
        if (!run.failure.empty()) break;
      }
      if (block.kind == BlockKind::Query) {
        const uint64_t before = cypher::vectorized_answers();
        run.answers.push_back(run_one(graph, block.statements[0], block.params, run.failure));
        run.vectorized.resize(i);
        run.vectorized.push_back(cypher::vectorized_answers() != before);
      } else {
        run.answers.push_back(explain_text(graph, block.statements[0]));
      }
    }
  }
  fs::remove_all(dir);
  return run;
}

// Every variant of the file, each on its own database: the first
// variant's run, with the later variants' differences noted per block.
FileRun run_variants(const QueryFile& file, size_t last, bool only_last) {
  const std::vector<std::string> variants =
      file.variants.empty() ? std::vector<std::string>{""} : file.variants;
  FileRun run = run_file_here(file, last, variants[0], only_last);
  run.variant_diffs.resize(run.answers.size());
  for (size_t v = 1; v < variants.size(); ++v) {
    const FileRun other = run_file_here(file, last, variants[v], only_last);
    const std::string name = "in variant '" + variants[v] + "': ";
    for (size_t i = 0; i < run.answers.size(); ++i) {
      if (file.blocks[i].kind != BlockKind::Query || !run.variant_diffs[i].empty()) continue;
      if (i >= other.answers.size()) {
        run.variant_diffs[i] = name + "not reached: " + other.failure;
      } else if (auto diff =
                     compare_results(run.answers[i], other.answers[i], file.blocks[i].ordered)) {
        run.variant_diffs[i] = name + "the first variant's answer, then this one's\n  " + *diff;
      }
    }
  }
  return run;
}

// One run on a thread of its own with the switches set as asked.
FileRun run_file_on_thread(const QueryFile& file, size_t last, bool only_last,
                           bool row_pipeline_only, bool vectorized_off = false) {
  FileRun run;
  std::thread worker([&] {
    cypher::RowPipelineOnlyScope scope(row_pipeline_only);
    cypher::VectorizedOffScope vectorized(vectorized_off);
    run = run_variants(file, last, only_last);
  });
  worker.join();
  return run;
}

struct FileRuns {
  FileRun off;
  FileRun on;
  FileRun rows;  // switch off, vectorized executor declined
};

// Every case of a file in one process shares one run of the whole file; a
// process that runs chosen cases only (ctest runs one per process) runs the
// file up to the case.
const FileRuns& runs_of(const std::string& path, const QueryFile& file, size_t index) {
  static std::map<std::string, std::unique_ptr<FileRuns>> cache;
  static const bool whole_files = ::testing::GTEST_FLAG(filter) == "*";
  auto& slot = cache[path];
  if (!slot || slot->off.answers.size() <= index) {
    size_t last = whole_files ? file.blocks.size() - 1 : index;
    const bool only_last = !whole_files;
    slot = std::make_unique<FileRuns>();
    slot->off = run_file_on_thread(file, last, only_last, false);
    slot->on = run_file_on_thread(file, last, only_last, true);
    slot->rows = run_file_on_thread(file, last, only_last, false, true);
  }
  return *slot;
}

class QueryCase : public ::testing::Test {
 public:
  QueryCase(std::string label, std::string path, std::shared_ptr<const QueryFile> file,
            size_t index)
      : label_(std::move(label)), path_(std::move(path)), file_(std::move(file)), index_(index) {}

  void TestBody() override {
    const QueryBlock& block = file_->blocks[index_];
    std::string where = label_ + ":" + std::to_string(block.line);
    const FileRuns& runs = runs_of(path_, *file_, index_);
    for (const FileRun* run : {&runs.off, &runs.on, &runs.rows}) {
      const char* mode = run == &runs.off  ? "row-pipeline-only off"
                         : run == &runs.on ? "row-pipeline-only on"
                                           : "vectorized off";
      if (index_ >= run->answers.size()) {
        ADD_FAILURE() << where << " (" << mode << "): not reached: " << run->failure;
        return;
      }
    }
    const std::string& off = runs.off.answers[index_];
    const std::string& on = runs.on.answers[index_];
    std::string query = block.statements[0];
    if (block.kind == BlockKind::Explain) {
      if (off != block.expected) {
        ADD_FAILURE() << where << " (explain)\n  query " << query << "\n  expected\n"
                      << block.expected << "\n  actual\n"
                      << off;
      }
      return;
    }
    for (const FileRun* run : {&runs.off, &runs.on, &runs.rows}) {
      if (index_ < run->variant_diffs.size() && !run->variant_diffs[index_].empty())
        ADD_FAILURE() << where << ": the variants disagree\n  query " << query << "\n  "
                      << run->variant_diffs[index_];
    }
    if (block.vectorized_error) {
      expect_vectorized_failure(where, query, runs, block);
      return;
    }
    if (auto diff = compare_results(block.expected, off, block.ordered)) {
      ADD_FAILURE() << where << " (row-pipeline-only off)\n  query " << query << "\n  " << *diff;
    }
    if (auto diff = compare_results(block.expected, on, block.ordered)) {
      ADD_FAILURE() << where << " (row-pipeline-only on)\n  query " << query << "\n  " << *diff;
    }
    if (auto diff = compare_results(off, on, block.ordered)) {
      ADD_FAILURE() << where << ": the two runs disagree\n  query " << query << "\n  " << *diff;
    }
    const std::string& rows = runs.rows.answers[index_];
    if (auto diff = compare_results(off, rows, block.ordered)) {
      ADD_FAILURE() << where << ": the vectorized executor and the row pipeline disagree\n  query "
                    << query << "\n  " << *diff;
    }
    if (block.expects_vectorized && *block.expects_vectorized != runs.off.vectorized[index_]) {
      ADD_FAILURE() << where << ": expected the "
                    << (*block.expects_vectorized ? "vectorized executor" : "row pipeline")
                    << " to answer\n  query " << query;
    }
  }

 private:
  // The vectorized executor's failure with the switch off; the row
  // pipeline's answer, with the switch on and with the executor declined.
  void expect_vectorized_failure(const std::string& where, const std::string& query,
                                 const FileRuns& runs, const QueryBlock& block) {
    const std::string failure = "error: " + *block.vectorized_error;
    if (auto diff = compare_results(failure, runs.off.answers[index_], block.ordered)) {
      ADD_FAILURE() << where << " (row-pipeline-only off)\n  query " << query << "\n  " << *diff;
    }
    if (!runs.off.vectorized[index_]) {
      ADD_FAILURE() << where << ": expected the vectorized executor to answer\n  query " << query;
    }
    for (const FileRun* run : {&runs.on, &runs.rows}) {
      if (auto diff = compare_results(block.expected, run->answers[index_], block.ordered)) {
        ADD_FAILURE() << where
                      << (run == &runs.on ? " (row-pipeline-only on)" : " (vectorized off)")
                      << "\n  query " << query << "\n  " << *diff;
      }
    }
  }

  std::string label_;
  std::string path_;
  std::shared_ptr<const QueryFile> file_;
  size_t index_;
};

class MalformedFile : public ::testing::Test {
 public:
  MalformedFile(std::string label, std::string error)
      : label_(std::move(label)), error_(std::move(error)) {}
  void TestBody() override { ADD_FAILURE() << label_ << ": " << error_; }

 private:
  std::string label_;
  std::string error_;
};

std::string identifier(std::string_view s) {
  std::string out;
  for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

std::vector<fs::path> query_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(DADAVID_QUERY_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() == ".test") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Registers the cases before main runs, as the TEST macro does.
bool register_cases() {
  const fs::path root(DADAVID_QUERY_DIR);
  for (const fs::path& path : query_files()) {
    fs::path rel = fs::relative(path, root);
    std::string label = "tests/queries/" + rel.generic_string();
    std::string suite = "queries_" + identifier(rel.parent_path().generic_string());
    std::string topic = identifier(rel.stem().string());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto file = std::make_shared<QueryFile>(parse_query_file(text.str()));
    if (!file->error.empty()) {
      ::testing::RegisterTest(
          suite.c_str(), (topic + "_malformed").c_str(), nullptr, nullptr, path.c_str(), 1,
          [=]() -> ::testing::Test* { return new MalformedFile(label, file->error); });
      continue;
    }
    for (size_t i = 0; i < file->blocks.size(); ++i) {
      if (file->blocks[i].kind == BlockKind::Setup || file->blocks[i].kind == BlockKind::Fixture)
        continue;
      std::string name = topic + "_L" + std::to_string(file->blocks[i].line);
      std::string p = path.string();
      ::testing::RegisterTest(
          suite.c_str(), name.c_str(), nullptr, nullptr, p.c_str(), file->blocks[i].line,
          [=]() -> ::testing::Test* { return new QueryCase(label, p, file, i); });
    }
  }
  return true;
}

const bool registered = register_cases();

}  // namespace
}  // namespace dadavid::testing
