// Reading a COPY file by its format, ahead of its consumer.
#include "cypher/exec/copy/copy_input.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>

#include "core/threads/worker_pool.h"
#include "cypher/exec/copy/parquet_temporal.h"
#include "io/csv_file.h"
#include "io/jsonl_file.h"
#include "io/parquet_file.h"

namespace dadavid::cypher {
namespace {

// A chunk is what a stop waits for at most (the one being read, and the
// one being stored, poll between chunks): small enough for a stop to come
// within a tenth of a second, large enough that handing chunks over costs
// nothing next to reading and storing them.
constexpr size_t kChunkRows = 4096;
// Chunks read ahead and not yet taken.
constexpr size_t kChunksAhead = 64;

using ReadChunk = std::function<Result<void, std::string>(CopyInput&)>;

// Runs `read` on one of the engine's workers until the end of the file, an
// error or the destruction, keeping at most `kChunksAhead` chunks. The
// worker was started before the statement (core/threads/worker_pool.h);
// when none is idle the chunks are read as they are asked for.
class ReadAhead final : public CopySource {
 public:
  explicit ReadAhead(ReadChunk read)
      : read_(std::move(read)), lease_(core::WorkerPool::process().take(1)) {
    if (ahead())
      lease_.start(
          0, [](void* self) { static_cast<ReadAhead*>(self)->run(); }, this);
  }

  ~ReadAhead() override {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    lease_.wait_all();
  }

  Result<void, std::string> next(CopyInput& chunk) override {
    if (!ahead()) return read_now(chunk);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || done_; });
    if (ready_.empty()) return ended(chunk);
    chunk = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return {};
  }

 private:
  bool ahead() const { return lease_.size() == 1; }

  // One chunk; a failure to allocate, or anything else thrown, is the
  // file's error rather than the end of the process.
  Result<void, std::string> read_one(CopyInput& chunk) {
    try {
      return read_(chunk);
    } catch (const std::bad_alloc&) {
      return err(std::string("out of memory while reading the file"));
    } catch (...) {
      return err(std::string("failed to read the file"));
    }
  }

  // After the end or an error: the same answer every time.
  Result<void, std::string> ended(CopyInput& chunk) {
    if (error_) return err(*error_);
    chunk.table.cells.clear();
    chunk.objects.clear();
    chunk.lines.clear();
    return {};
  }

  // The file's state after a chunk without rows, or an error; whether the
  // chunk is still handed on: the last chunk tells the column names of a
  // file without rows.
  bool finish(Result<void, std::string> got, bool nothing_queued) {
    done_ = true;
    if (!got.ok()) {
      error_ = std::move(got).error();
      return false;
    }
    return nothing_queued && !seen_rows_;
  }

  // Without a worker: read on the caller's thread, as it asks.
  Result<void, std::string> read_now(CopyInput& chunk) {
    if (done_) return ended(chunk);
    CopyInput read;
    auto got = read_one(read);
    if (got.ok() && read.row_count() != 0) {
      seen_rows_ = true;
      chunk = std::move(read);
      return {};
    }
    if (!finish(std::move(got), true)) return ended(chunk);
    chunk = std::move(read);
    return {};
  }

  void run() {
    for (;;) {
      CopyInput chunk;
      auto got = read_one(chunk);
      std::unique_lock lock(mutex_);
      if (!got.ok() || chunk.row_count() == 0) {
        if (finish(std::move(got), ready_.empty())) ready_.push_back(std::move(chunk));
        lock.unlock();
        changed_.notify_all();
        return;
      }
      changed_.wait(lock, [&] { return ready_.size() < kChunksAhead || stopped_; });
      if (stopped_) return;
      seen_rows_ = true;
      ready_.push_back(std::move(chunk));
      lock.unlock();
      changed_.notify_all();
    }
  }

  ReadChunk read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<CopyInput> ready_;
  std::optional<std::string> error_;
  bool done_ = false, stopped_ = false, seen_rows_ = false;
  core::WorkerPool::Lease lease_;  // last: its job starts once everything above is made
};

}  // namespace

bool CopyInput::has_key(std::string_view key) const {
  // A CSV file has its column names without any row; other files have keys
  // only through a first row.
  if (format != CopyFormat::Csv && row_count() == 0) return false;
  if (!in_columns()) return objects.front().find(key) != nullptr;
  const auto& names = table.names;
  return std::find(names.begin(), names.end(), key) != names.end();
}

Result<std::unique_ptr<CopySource>, std::string> CopySource::open(const std::string& path,
                                                                  const CopyOptions& options,
                                                                  int opened) {
  switch (options.format) {
    case CopyFormat::Csv: {
      auto reader = std::make_shared<io::CsvReader>(DADAVID_TRY(io::CsvReader::open(
          path, {options.header, options.delimiter, &parquet_temporal_values()}, opened)));
      return std::unique_ptr<CopySource>(new ReadAhead([reader](CopyInput& chunk) {
        chunk.format = CopyFormat::Csv;
        return reader->next_rows(chunk.table, kChunkRows);
      }));
    }
    case CopyFormat::JsonLines: {
      auto reader = std::make_shared<io::JsonlReader>(DADAVID_TRY(
          io::JsonlReader::open(path, opened, {.temporal = &parquet_temporal_values()})));
      return std::unique_ptr<CopySource>(new ReadAhead([reader](CopyInput& chunk) {
        chunk.format = CopyFormat::JsonLines;
        return reader->next_rows(chunk.objects, kChunkRows, &chunk.lines);
      }));
    }
    case CopyFormat::Parquet: {
      auto reader = std::make_shared<io::ParquetRowReader>(
          DADAVID_TRY(io::ParquetRowReader::open(path, parquet_temporal_values(), opened)));
      return std::unique_ptr<CopySource>(new ReadAhead([reader](CopyInput& chunk) {
        chunk.format = CopyFormat::Parquet;
        return reader->next_rows(chunk.table, kChunkRows);
      }));
    }
  }
  return err(std::string("unknown input format"));
}

}  // namespace dadavid::cypher
