// The Parquet file metadata and page headers: the fields of the format's
// footer structs that reading and writing need, with their Thrift field ids.
// Fields a reader does not know are skipped, so files of newer writers read.
//
// Not here: the wire protocol (thrift.h) and what the schema means for the
// values (schema.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dadavid::parquet {

// The four bytes a Parquet file starts and ends with.
inline constexpr std::string_view kParquetMagic = "PAR1";

enum class PhysicalType : int32_t {
  Boolean = 0,
  Int32 = 1,
  Int64 = 2,
  Int96 = 3,
  Float = 4,
  Double = 5,
  ByteArray = 6,
  FixedLenByteArray = 7,
};

enum class Repetition : int32_t { Required = 0, Optional = 1, Repeated = 2 };

// The converted types the reader tells apart.
enum ConvertedType : int32_t {
  kConvertedUtf8 = 0,
  kConvertedMap = 1,
  kConvertedMapKeyValue = 2,
  kConvertedList = 3,
  kConvertedEnum = 4,
  kConvertedDecimal = 5,
  kConvertedDate = 6,
  kConvertedTimeMillis = 7,
  kConvertedTimeMicros = 8,
  kConvertedTimestampMillis = 9,
  kConvertedTimestampMicros = 10,
  kConvertedUint8 = 11,
  kConvertedUint16 = 12,
  kConvertedUint32 = 13,
  kConvertedUint64 = 14,
  kConvertedInt8 = 15,
  kConvertedInt16 = 16,
  kConvertedInt32 = 17,
  kConvertedInt64 = 18,
  kConvertedJson = 19,
  kConvertedBson = 20,
  kConvertedInterval = 21,
};

// The logical type union, by the id of its member. `Unrecognized` stands
// for a member this reader does not know; `Unknown` is the format's name
// of the type whose values are all null.
enum class LogicalKind : int16_t {
  Unrecognized = -1,
  None = 0,
  String = 1,
  Map = 2,
  List = 3,
  Enum = 4,
  Decimal = 5,
  Date = 6,
  Time = 7,
  Timestamp = 8,
  Integer = 10,
  Unknown = 11,
  Json = 12,
  Bson = 13,
  Uuid = 14,
  Float16 = 15,
  Variant = 16,
  Geometry = 17,
  Geography = 18,
};

// The members of the format's TimeUnit union.
enum class ParquetTimeUnit : int8_t { None = 0, Millis = 1, Micros = 2, Nanos = 3 };

enum class Encoding : int32_t {
  Plain = 0,
  PlainDictionary = 2,
  Rle = 3,
  BitPacked = 4,
  DeltaBinaryPacked = 5,
  DeltaLengthByteArray = 6,
  DeltaByteArray = 7,
  RleDictionary = 8,
  ByteStreamSplit = 9,
};

enum class Codec : int32_t {
  Uncompressed = 0,
  Snappy = 1,
  Gzip = 2,
  Lzo = 3,
  Brotli = 4,
  Lz4 = 5,
  Zstd = 6,
  Lz4Raw = 7,
};

enum class PageType : int32_t { DataPage = 0, IndexPage = 1, DictionaryPage = 2, DataPageV2 = 3 };

struct SchemaElement {
  std::optional<PhysicalType> type;
  int32_t type_length = 0;
  std::optional<Repetition> repetition;
  std::string name;
  int32_t num_children = 0;
  std::optional<int32_t> converted_type;
  LogicalKind logical = LogicalKind::None;
  // For an INTEGER logical type.
  int8_t int_bit_width = 0;
  bool int_signed = true;
  // For TIME and TIMESTAMP logical types.
  bool adjusted_to_utc = false;
  ParquetTimeUnit time_unit = ParquetTimeUnit::None;
  // DECIMAL: the logical type's, else the element's own fields.
  int32_t scale = 0;
  int32_t precision = 0;
};

struct KeyValue {
  std::string key;
  std::string value;
};

struct Statistics {
  std::optional<int64_t> null_count;
  std::optional<std::string> min_value, max_value;
};

struct ColumnMetaData {
  PhysicalType type = PhysicalType::Boolean;
  std::vector<Encoding> encodings;
  std::vector<std::string> path_in_schema;
  Codec codec = Codec::Uncompressed;
  int64_t num_values = 0;
  int64_t total_uncompressed_size = 0;
  int64_t total_compressed_size = 0;
  int64_t data_page_offset = 0;
  std::optional<int64_t> dictionary_page_offset;
  Statistics statistics;
};

struct ColumnChunk {
  int64_t file_offset = 0;
  bool has_meta_data = false;
  ColumnMetaData meta_data;
  bool encrypted = false;  // crypto metadata or an encrypted column
};

struct RowGroup {
  std::vector<ColumnChunk> columns;
  int64_t total_byte_size = 0;
  int64_t num_rows = 0;
};

struct FileMetaData {
  int32_t version = 0;
  std::vector<SchemaElement> schema;
  int64_t num_rows = 0;
  std::vector<RowGroup> row_groups;
  std::vector<KeyValue> key_value_metadata;
  std::string created_by;
  bool encrypted = false;  // an encryption algorithm is named
  // Written: one type-defined order per leaf column, so that min_value and
  // max_value count.
  size_t column_orders = 0;
};

struct DataPageHeader {
  int32_t num_values = 0;
  Encoding encoding = Encoding::Plain;
  Encoding definition_level_encoding = Encoding::Rle;
  Encoding repetition_level_encoding = Encoding::Rle;
};

struct DataPageHeaderV2 {
  int32_t num_values = 0;
  int32_t num_nulls = 0;
  int32_t num_rows = 0;
  Encoding encoding = Encoding::Plain;
  int32_t definition_levels_byte_length = 0;
  int32_t repetition_levels_byte_length = 0;
  bool is_compressed = true;
};

struct DictionaryPageHeader {
  int32_t num_values = 0;
  Encoding encoding = Encoding::Plain;
};

struct PageHeader {
  PageType type = PageType::DataPage;
  int32_t uncompressed_page_size = 0;
  int32_t compressed_page_size = 0;
  std::optional<DataPageHeader> data_page;
  std::optional<DataPageHeaderV2> data_page_v2;
  std::optional<DictionaryPageHeader> dictionary_page;
};

// Reads the footer struct from `data`; on failure the message says what was
// wrong. Vectors are bounded by the bytes that hold them.
bool read_file_metadata(std::string_view data, FileMetaData& out, std::string& error);
// Reads one page header from the front of `data`; `consumed` is its size.
bool read_page_header(std::string_view data, PageHeader& out, size_t& consumed, std::string& error);

void write_file_metadata(std::string& out, const FileMetaData& md);
void write_page_header(std::string& out, const PageHeader& h);

}  // namespace dadavid::parquet
