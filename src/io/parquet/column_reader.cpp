// Page reading and decoding of one column chunk (see column_reader.h).
#include "io/parquet/column_reader.h"

#include <cstring>

#include "io/parquet/codecs.h"

namespace dadavid::parquet {

namespace {

// Turns the bytes of one column chunk into level entries and non-null values appended to a
// LeafData. read_column_chunk checks the chunk's range and value count, then walks its pages in
// stored order and hands dictionary and data pages to one ChunkReader. The reader decodes levels
// first, counts from them how many values are present, and then decodes that many. A dictionary
// page has to come before the data pages that index it, since its entries stay in the reader
// between pages. A failure sets the shared error string and returns false, leaving what was
// already appended in place.
struct Dictionary {
  // Kept apart from the size because a dictionary can be present and still have no entries.
  bool present = false;
  size_t size = 0;
  LeafData values;  // only the value vectors are used
};

// Zero means the type is not a 4- or 8-byte number; it must be ruled out before the result is used
// as a divisor.
int fixed_width(PhysicalType t) {
  switch (t) {
    case PhysicalType::Int32:
    case PhysicalType::Float:
      return 4;
    case PhysicalType::Int64:
    case PhysicalType::Double:
      return 8;
    default:
      return 0;
  }
}

bool is_float(PhysicalType t) {
  return t == PhysicalType::Float || t == PhysicalType::Double;
}

// Holds the state that outlives a single page: the dictionary and references to the caller's
// output and error string, which must outlive the reader.
class ChunkReader {
 public:
  ChunkReader(const LeafColumn& leaf, bool needs_values, LeafData& out, std::string& error)
      : leaf_(leaf), needs_values_(needs_values), out_(out), err_(error) {}

  bool fail(std::string m) {
    err_ = std::move(m);
    return false;
  }

  // `into` is either the column's output or the dictionary's own storage, so dictionary entries
  // and plain pages share one decoder.
  bool plain(std::string_view data, size_t n, LeafData& into) {
    switch (leaf_.type) {
      case PhysicalType::Boolean:
        return decode_plain_bool(data, n, into.ints, err_);
      case PhysicalType::Int32:
      case PhysicalType::Int64:
      case PhysicalType::Float:
      case PhysicalType::Double:
        // Both vectors are passed, but only the one chosen by is_float receives values.
        return decode_plain_fixed(data, fixed_width(leaf_.type), n, &into.ints, &into.doubles,
                                  is_float(leaf_.type), err_);
      case PhysicalType::ByteArray:
        return decode_plain_bytes(data, n, into.bytes, err_);
      case PhysicalType::Int96:
      case PhysicalType::FixedLenByteArray:
        if (value_width() == 0) return fail("FIXED_LEN_BYTE_ARRAY column without a length");
        return decode_plain_fixed_bytes(data, value_width(), n, into.bytes, err_);
      default:
        return fail("unsupported physical type for values");
    }
  }

  // The width of a fixed-size byte value (INT96, FIXED_LEN_BYTE_ARRAY).
  size_t value_width() const {
    if (leaf_.type == PhysicalType::Int96) return 12;
    // Zero stands for a missing length. plain() reports it here, while the byte stream split
    // decoder rejects a zero width itself.
    return leaf_.type_length > 0 ? static_cast<size_t>(leaf_.type_length) : 0;
  }

  bool dictionary_page(const DictionaryPageHeader& h, std::string_view data) {
    if (dict_.present) return fail("a second dictionary page in one column chunk");
    if (h.num_values < 0) return fail("dictionary page with a negative value count");
    if (h.encoding != Encoding::Plain && h.encoding != Encoding::PlainDictionary)
      return fail("dictionary page in an unsupported encoding");
    // Set before the entries are decoded, so a second dictionary page is refused even when values
    // are not needed.
    dict_.present = true;
    dict_.size = static_cast<size_t>(h.num_values);
    if (!needs_values_) return true;
    return plain(data, dict_.size, dict_.values);
  }

  bool dictionary_values(std::string_view data, size_t n) {
    if (!dict_.present) return fail("dictionary-encoded page without a dictionary");
    // A page holding only nulls has no indices and may lack even the bit width byte, so this test
    // comes before the one for empty data.
    if (n == 0) return true;
    if (data.empty()) return fail("dictionary-encoded page without its bit width");
    int width = static_cast<uint8_t>(data[0]);
    // Must precede the decode: with no entries, size - 1 below would wrap to the largest index and
    // disable the range check.
    if (dict_.size == 0) return fail("dictionary index out of range");
    std::vector<uint32_t> idx;
    // The first byte was the bit width; the indices follow. The limit of size - 1 is what makes
    // the unchecked d.ints[k] and d.doubles[k] below valid, because plain() stored exactly
    // dict_.size entries or failed.
    if (!decode_rle_hybrid(data.substr(1), width, n, idx, err_,
                           static_cast<uint32_t>(dict_.size - 1))) {
      // Matches the decoder's message word for word; changing that text in encodings.cpp would
      // silently stop this translation.
      if (err_ == "RLE value out of range") err_ = "dictionary index out of range";
      return false;
    }
    const LeafData& d = dict_.values;
    switch (leaf_.type) {
      case PhysicalType::Boolean:
      case PhysicalType::Int32:
      case PhysicalType::Int64:
        for (uint32_t k : idx) out_.ints.push_back(d.ints[k]);
        return true;
      case PhysicalType::Float:
      case PhysicalType::Double:
        for (uint32_t k : idx) out_.doubles.push_back(d.doubles[k]);
        return true;
      default:
        for (uint32_t k : idx) out_.bytes.append(d.bytes.at(k));
        return true;
    }
  }

  // `n` counts only the non-null values, not the page's level entries.
  bool values(Encoding enc, std::string_view data, size_t n) {
    switch (enc) {
      case Encoding::Plain:
        return plain(data, n, out_);
      case Encoding::PlainDictionary:
      case Encoding::RleDictionary:
        return dictionary_values(data, n);
      case Encoding::Rle: {
        if (leaf_.type != PhysicalType::Boolean) return fail("RLE values of a non-boolean column");
        if (data.size() < 4) return fail("RLE booleans without their length");
        uint32_t len;
        // Copied rather than read through a cast pointer, since page bytes need not be aligned for
        // a uint32_t.
        std::memcpy(&len, data.data(), 4);
        // Subtracting from the size, already known to be at least 4, avoids the overflow that
        // adding 4 to len could cause.
        if (len > data.size() - 4) return fail("RLE booleans longer than their page");
        std::vector<uint32_t> bits;
        if (!decode_rle_hybrid(data.substr(4, len), 1, n, bits, err_)) return false;
        for (uint32_t b : bits) out_.ints.push_back(b);
        return true;
      }
      case Encoding::DeltaBinaryPacked: {
        if (leaf_.type != PhysicalType::Int32 && leaf_.type != PhysicalType::Int64)
          return fail("DELTA_BINARY_PACKED values of a non-integer column");
        size_t used;
        size_t before = out_.ints.size();
        if (!decode_delta_binary(data, n, out_.ints, used, err_)) return false;
        // The decoder adds deltas in 64 bits, but INT32 columns wrap at 32. For example,
        // 2147483647 plus a delta of 1 arrives as 2147483648 and becomes -2147483648 here.
        // Starting at `before` leaves earlier pages alone.
        if (leaf_.type == PhysicalType::Int32)
          for (size_t k = before; k < out_.ints.size(); ++k)
            out_.ints[k] = static_cast<int32_t>(out_.ints[k]);
        return true;
      }
      case Encoding::DeltaLengthByteArray:
        if (leaf_.type != PhysicalType::ByteArray)
          return fail("DELTA_LENGTH_BYTE_ARRAY values of a non-binary column");
        return decode_delta_length_bytes(data, n, out_.bytes, err_);
      case Encoding::DeltaByteArray: {
        if (leaf_.type != PhysicalType::ByteArray && leaf_.type != PhysicalType::FixedLenByteArray)
          return fail("DELTA_BYTE_ARRAY values of a non-binary column");
        size_t before = out_.bytes.size();
        if (!decode_delta_bytes(data, n, out_.bytes, err_)) return false;
        // The encoding stores a length per value, so nothing in it ties the values to the column's
        // fixed width; each one added by this page is checked.
        if (leaf_.type == PhysicalType::FixedLenByteArray)
          for (size_t k = before; k < out_.bytes.size(); ++k)
            if (out_.bytes.at(k).size() != value_width())
              return fail("DELTA_BYTE_ARRAY value of another length than its column's");
        return true;
      }
      case Encoding::ByteStreamSplit: {
        if (leaf_.type == PhysicalType::FixedLenByteArray)
          return decode_byte_stream_split_bytes(data, value_width(), n, out_.bytes, err_);
        int w = fixed_width(leaf_.type);
        // The decoder takes a remainder by the width, so zero has to be stopped here.
        if (!w) return fail("BYTE_STREAM_SPLIT values of an unsupported column");
        return decode_byte_stream_split(data, w, n, &out_.ints, &out_.doubles, is_float(leaf_.type),
                                        err_);
      }
      default:
        return fail("unsupported encoding " + std::to_string(static_cast<int32_t>(enc)));
    }
  }

  // Appends `n` levels of `max` from hybrid data.
  bool levels(std::string_view data, int16_t max, size_t n, std::vector<uint16_t>& into) {
    std::vector<uint32_t> tmp;
    // The bit width alone is not a tight enough bound: a maximum of 2 needs 2 bits, which can also
    // hold 3. Passing the maximum as the limit rejects that, and also ensures the values fit the
    // uint16_t vector.
    if (!decode_rle_hybrid(data, bit_width_of(max), n, tmp, err_, static_cast<uint32_t>(max))) {
      if (err_ == "RLE value out of range" || err_ == "RLE value wider than its bit width")
        err_ = "level above the column's maximum";
      return false;
    }
    into.insert(into.end(), tmp.begin(), tmp.end());
    return true;
  }

  // A v1 level block: a 4-byte length, then the hybrid data.
  bool levels_v1(std::string_view& page, Encoding enc, int16_t max, size_t n,
                 std::vector<uint16_t>& into) {
    // A column whose maximum level is 0 stores no block at all, not even the length, so nothing is
    // removed from the page.
    if (max == 0) return true;
    if (enc != Encoding::Rle)
      return fail("unsupported level encoding " + std::to_string(static_cast<int32_t>(enc)));
    if (page.size() < 4) return fail("data page too short for its levels");
    uint32_t len;
    std::memcpy(&len, page.data(), 4);
    if (len > page.size() - 4) return fail("levels longer than their data page");
    if (!levels(page.substr(4, len), max, n, into)) return false;
    // The caller's view moves past this block, so the next call starts at the following block or
    // at the values.
    page.remove_prefix(4 + len);
    return true;
  }

  size_t count_present(size_t from, size_t n) const {
    // No definition levels are stored in this case, so out_.def is empty and must not be indexed;
    // no entry can be null.
    if (leaf_.max_def == 0) return n;
    size_t c = 0;
    // An entry carries a value only at the maximum definition level. With a maximum of 2, the
    // levels 2, 0, 1, 2 give 2 values.
    for (size_t k = from; k < from + n; ++k) c += out_.def[k] == leaf_.max_def;
    return c;
  }

  bool data_page(Encoding enc, std::string_view page, size_t n, const DataPageHeader* v1) {
    // Taken before the count grows: it is the index of this page's first entry in out_.def.
    size_t from = out_.levels;
    if (v1) {
      // Repetition levels are stored ahead of definition levels, so swapping these two calls would
      // misread both.
      if (!levels_v1(page, v1->repetition_level_encoding, leaf_.max_rep, n, out_.rep)) return false;
      if (!levels_v1(page, v1->definition_level_encoding, leaf_.max_def, n, out_.def)) return false;
    }
    out_.levels += n;
    if (!needs_values_) return true;
    return values(enc, page, count_present(from, n));
  }

  // Unlike v1, the level lengths come from the header and the levels are never compressed, so they
  // are read straight from `raw` and only the rest goes through the codec.
  bool page_v2(const DataPageHeaderV2& h, Codec codec, std::string_view raw, size_t uncompressed) {
    if (h.repetition_levels_byte_length < 0 || h.definition_levels_byte_length < 0)
      return fail("data page with negative level lengths");
    size_t rl = static_cast<size_t>(h.repetition_levels_byte_length);
    size_t dl = static_cast<size_t>(h.definition_levels_byte_length);
    // Checked against both sizes because both are cut by rl + dl below; either subtraction could
    // otherwise run out of range. An uncompressed size of 1016 with levels of 6 and 10 bytes
    // leaves 1000 bytes of values.
    if (rl + dl > raw.size() || rl + dl > uncompressed)
      return fail("levels longer than their data page");
    size_t n = static_cast<size_t>(h.num_values);
    if (leaf_.max_rep > 0 && !levels(raw.substr(0, rl), leaf_.max_rep, n, out_.rep)) return false;
    if (leaf_.max_def > 0 && !levels(raw.substr(rl, dl), leaf_.max_def, n, out_.def)) return false;
    std::string_view rest = raw.substr(rl + dl);
    // Declared outside the branch because `rest` may point into it until the values are decoded.
    std::string buffer;
    if (h.is_compressed && codec != Codec::Uncompressed && needs_values_) {
      if (!decompress(codec, rest, uncompressed - rl - dl, buffer, err_)) return false;
      rest = buffer;
    }
    size_t from = out_.levels;
    out_.levels += n;
    if (!needs_values_) return true;
    return values(h.encoding, rest, count_present(from, n));
  }

  Dictionary dict_;

 private:
  const LeafColumn& leaf_;
  bool needs_values_;
  LeafData& out_;
  std::string& err_;
};

}  // namespace

bool read_column_chunk(std::string_view file, size_t data_end, const ColumnChunk& chunk,
                       const LeafColumn& leaf, bool needs_values, const ReadLimits& limits,
                       uint64_t& budget, LeafData& out, std::string& error) {
  // The comma expression stores the message and yields false, a form used for the early exits
  // throughout this function.
  if (!chunk.has_meta_data) return (error = "column chunk without metadata", false);
  const ColumnMetaData& m = chunk.meta_data;
  if (m.type != leaf.type) return (error = "column chunk type differs from its schema", false);
  // An empty chunk (of an empty row group) may point anywhere.
  if (m.num_values == 0) return true;
  int64_t start = m.data_page_offset;
  // The chunk begins at whichever page comes first. With data at 1000 and a dictionary at 400,
  // reading starts at 400; an offset of 0 or one past the data pages is ignored.
  if (m.dictionary_page_offset && *m.dictionary_page_offset > 0 &&
      *m.dictionary_page_offset < start)
    start = *m.dictionary_page_offset;
  // The first 4 bytes of a Parquet file are its magic number. Testing start against data_end first
  // keeps data_end - start from wrapping.
  if (start < 4 || static_cast<uint64_t>(start) >= data_end || m.total_compressed_size < 0 ||
      static_cast<uint64_t>(m.total_compressed_size) > data_end - start)
    return (error = "column chunk lies outside the file's data", false);
  if (m.num_values < 0 || static_cast<uint64_t>(m.num_values) > budget)
    return (error = "column chunk claims " + std::to_string(m.num_values) + " values", false);
  // Charged before any page is read and not given back on failure.
  budget -= static_cast<uint64_t>(m.num_values);

  std::string_view bytes = file.substr(start, m.total_compressed_size);
  ChunkReader reader(leaf, needs_values, out, error);
  // Counts level entries, nulls included. Only data pages lower it, and bytes left over once it
  // reaches 0 are not looked at.
  uint64_t remaining = static_cast<uint64_t>(m.num_values);
  // Shared by the chunk's pages to reuse its storage; a page view into it lasts only until the
  // next decompression.
  std::string buffer;
  while (remaining > 0) {
    if (bytes.empty()) return (error = "column chunk ends before its values", false);
    PageHeader h;
    size_t used = 0;
    if (!read_page_header(bytes, h, used, error)) return false;
    bytes.remove_prefix(used);
    if (h.compressed_page_size < 0 || static_cast<size_t>(h.compressed_page_size) > bytes.size())
      return (error = "page longer than its column chunk", false);
    if (h.uncompressed_page_size < 0 || h.uncompressed_page_size > limits.max_page_bytes)
      return (error = "page claims " + std::to_string(h.uncompressed_page_size) + " bytes", false);
    std::string_view raw = bytes.substr(0, h.compressed_page_size);
    bytes.remove_prefix(h.compressed_page_size);
    size_t uncompressed = static_cast<size_t>(h.uncompressed_page_size);

    auto page_values = [&](int32_t n) {
      // The comparison with `remaining` also keeps the subtraction after each data page from
      // wrapping below zero.
      if (n < 0 || n > limits.max_page_values || static_cast<uint64_t>(n) > remaining) {
        error = "page claims " + std::to_string(n) + " values";
        return false;
      }
      return true;
    };
    // The whole page, decompressed (v1 pages and dictionaries).
    auto whole = [&](std::string_view& page) {
      if (m.codec == Codec::Uncompressed) {
        if (raw.size() != uncompressed) {
          error = "page size differs from its header";
          return false;
        }
        page = raw;
        return true;
      }
      if (!decompress(m.codec, raw, uncompressed, buffer, error)) return false;
      page = buffer;
      return true;
    };

    std::string_view page;
    switch (h.type) {
      case PageType::DictionaryPage:
        if (!h.dictionary_page) return (error = "dictionary page without its header", false);
        // Without values the dictionary is never consulted, so its decompression is skipped too.
        if (!needs_values) break;
        if (!whole(page) || !reader.dictionary_page(*h.dictionary_page, page)) return false;
        break;
      case PageType::DataPage: {
        if (!h.data_page) return (error = "data page without its header", false);
        // The count is checked before the page is decompressed. A v1 page needs decompressing even
        // when only levels are wanted, because they lie inside the compressed body.
        if (!page_values(h.data_page->num_values) || !whole(page)) return false;
        if (!reader.data_page(h.data_page->encoding, page, h.data_page->num_values, &*h.data_page))
          return false;
        remaining -= h.data_page->num_values;
        break;
      }
      case PageType::DataPageV2: {
        if (!h.data_page_v2) return (error = "data page without its header", false);
        if (!page_values(h.data_page_v2->num_values)) return false;
        // Gets the raw bytes, since page_v2 must cut off the uncompressed levels before it
        // decompresses.
        if (!reader.page_v2(*h.data_page_v2, m.codec, raw, uncompressed)) return false;
        remaining -= h.data_page_v2->num_values;
        break;
      }
      default:
        // Skipping is just continuing: `bytes` was already moved past the page body.
        break;  // index pages and unknown kinds carry no values
    }
  }
  return true;
}

}  // namespace dadavid::parquet
