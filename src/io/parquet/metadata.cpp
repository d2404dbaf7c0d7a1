// Reading and writing the footer structs and page headers (see metadata.h).
#include "io/parquet/metadata.h"

#include "io/parquet/thrift.h"

namespace dadavid::parquet {

namespace {

// Runs `on_field(id, type)` for every field of one struct; the handler
// returns false for a field it does not read, which is then skipped.
template <class F>
void read_struct(ThriftReader& r, F&& on_field) {
  // Errors are not returned from here: they stay in the reader, and the two public read functions
  // test `failed()` once at their end.
  if (!r.begin_struct()) return;
  int16_t id;
  TType type;
  while (r.next_field(id, type)) {
    // A handler that returns true must have consumed the whole value, and one that returns false
    // none of it. Otherwise the next field header would be read from the wrong position.
    if (!on_field(id, type)) r.skip(type);
  }
  r.end_struct();
}

// Runs `on_item()` once per element of a list field of structs or scalars.
template <class F>
void read_list(ThriftReader& r, TType type, F&& on_item) {
  // A field of another type under a list's id is skipped whole. The value is consumed either way,
  // so handlers return true after read_list without a check of their own.
  if (type != TType::List) {
    r.skip(type);
    return;
  }
  TType elem;
  uint32_t n;
  if (!r.read_list_header(elem, n)) return;
  // The count comes from the input, so the loop also ends at the first failure and does not run on
  // to a large n after the data has given out. Each call of `on_item` has to consume one element.
  for (uint32_t i = 0; i < n && !r.failed(); ++i) on_item(elem);
}

// Thrift's compact protocol stores a boolean field's value in its type, so one kind of field has
// two types, and field_bool takes the type to give the value.
bool is_bool(TType t) {
  return t == TType::BoolTrue || t == TType::BoolFalse;
}

// TimeType and TimestampType: isAdjustedToUTC and the unit union.
void read_time_params(ThriftReader& r, SchemaElement& e) {
  read_struct(r, [&](int16_t fid, TType ft) {
    if (fid == 1 && is_bool(ft)) {
      e.adjusted_to_utc = r.field_bool(ft);
      return true;
    }
    if (fid != 2 || ft != TType::Struct) return false;
    // The unit is a union whose member ids say everything: id 2 gives the ParquetTimeUnit of value
    // 2, and an id outside 1 to 3 gives None. The handler reads nothing itself and leaves the
    // member's body to be skipped.
    read_struct(r, [&](int16_t unit, TType ut) {
      if (ut != TType::Struct) return false;
      e.time_unit =
          unit >= 1 && unit <= 3 ? static_cast<ParquetTimeUnit>(unit) : ParquetTimeUnit::None;
      return false;  // the member itself is an empty struct
    });
    return true;
  });
}

// The logical type is a union, a struct with one field set, so the id of that field is the kind.
// Only integers, decimals, times and timestamps have parameters that are read from the member's
// body.
void read_logical_type(ThriftReader& r, SchemaElement& e) {
  read_struct(r, [&](int16_t id, TType type) {
    if (type != TType::Struct) return false;
    // Ids map straight to LogicalKind. Id 9 and those past 18 become Unrecognized, which stays
    // distinct from None, the mark of an element without a logical type.
    bool known = (id >= 1 && id <= 8) || (id >= 10 && id <= 18);
    e.logical = known ? static_cast<LogicalKind>(id) : LogicalKind::Unrecognized;
    switch (e.logical) {
      case LogicalKind::Integer:
        // Checks the wire types as well as the ids, so a parameter of an unexpected type is
        // skipped and its default stands.
        read_struct(r, [&](int16_t fid, TType ft) {
          if (fid == 1 && ft == TType::Byte)
            e.int_bit_width = r.read_byte();
          else if (fid == 2 && is_bool(ft))
            e.int_signed = r.field_bool(ft);
          else
            return false;
          return true;
        });
        return true;
      case LogicalKind::Decimal:
        read_struct(r, [&](int16_t fid, TType ft) {
          if (ft != TType::I32 || (fid != 1 && fid != 2)) return false;
          (fid == 1 ? e.scale : e.precision) = r.read_i32();
          return true;
        });
        return true;
      case LogicalKind::Time:
      case LogicalKind::Timestamp:
        read_time_params(r, e);
        return true;
      default:
        // The kind is already noted; returning false has the member's body skipped.
        return false;
    }
  });
}

// Fields the input lacks leave the element as it was. For `type`, `repetition` and
// `converted_type` this means an empty optional, which write_file_metadata takes as a field to
// leave out.
void read_schema_element(ThriftReader& r, SchemaElement& e) {
  read_struct(r, [&](int16_t id, TType type) {
    switch (id) {
      case 1:
        e.type = static_cast<PhysicalType>(r.read_i32());
        return true;
      case 2:
        e.type_length = r.read_i32();
        return true;
      case 3:
        e.repetition = static_cast<Repetition>(r.read_i32());
        return true;
      case 4:
        // Held as a string of its own, so the schema does not depend on the footer's bytes after
        // the read.
        e.name = std::string(r.read_binary());
        return true;
      case 5:
        e.num_children = r.read_i32();
        return true;
      case 6:
        e.converted_type = r.read_i32();
        return true;
      // A DECIMAL logical type, read after these, has the same and wins.
      case 7:
        e.scale = r.read_i32();
        return true;
      case 8:
        e.precision = r.read_i32();
        return true;
      case 10:
        // Tested before anything is read, so that returning false leaves the whole value for
        // read_struct to skip.
        if (type != TType::Struct) return false;
        read_logical_type(r, e);
        return true;
      default:
        return false;
    }
  });
}

void read_key_value(ThriftReader& r, KeyValue& kv) {
  read_struct(r, [&](int16_t id, TType) {
    if (id == 1)
      kv.key = std::string(r.read_binary());
    else if (id == 2)
      kv.value = std::string(r.read_binary());
    else
      return false;
    return true;
  });
}

// Takes the null count and the bounds in fields 5 and 6. Fields 1 and 2, the format's deprecated
// max and min, are skipped like unknown ids, so a file with only those reads as having no bounds.
void read_statistics(ThriftReader& r, Statistics& s) {
  read_struct(r, [&](int16_t id, TType) {
    if (id == 3)
      s.null_count = r.read_i64();
    else if (id == 5)
      s.max_value = std::string(r.read_binary());
    else if (id == 6)
      s.min_value = std::string(r.read_binary());
    else
      return false;
    return true;
  });
}

void read_column_meta(ThriftReader& r, ColumnMetaData& m) {
  read_struct(r, [&](int16_t id, TType type) {
    switch (id) {
      case 1:
        m.type = static_cast<PhysicalType>(r.read_i32());
        return true;
      case 2:
        read_list(r, type,
                  [&](TType) { m.encodings.push_back(static_cast<Encoding>(r.read_i32())); });
        return true;
      case 3:
        read_list(r, type, [&](TType) { m.path_in_schema.emplace_back(r.read_binary()); });
        return true;
      case 4:
        m.codec = static_cast<Codec>(r.read_i32());
        return true;
      case 5:
        m.num_values = r.read_i64();
        return true;
      case 6:
        m.total_uncompressed_size = r.read_i64();
        return true;
      case 7:
        m.total_compressed_size = r.read_i64();
        return true;
      case 9:
        m.data_page_offset = r.read_i64();
        return true;
      case 11:
        // An optional, so a chunk without a dictionary page offset differs from one that gives an
        // offset of 0.
        m.dictionary_page_offset = r.read_i64();
        return true;
      case 12:
        if (type != TType::Struct) return false;
        read_statistics(r, m.statistics);
        return true;
      default:
        return false;
    }
  });
}

void read_column_chunk(ThriftReader& r, ColumnChunk& c) {
  read_struct(r, [&](int16_t id, TType type) {
    switch (id) {
      case 2:
        c.file_offset = r.read_i64();
        return true;
      case 3:
        if (type != TType::Struct) return false;
        // Lets the caller tell a chunk without metadata from one whose sizes and offsets are all
        // 0.
        c.has_meta_data = true;
        read_column_meta(r, c.meta_data);
        return true;
      case 8:
      case 9:
        // Only the presence of these encryption fields is noted. Returning false leaves their
        // content to be skipped.
        c.encrypted = true;
        return false;
      default:
        return false;
    }
  });
}

void read_row_group(ThriftReader& r, RowGroup& g) {
  read_struct(r, [&](int16_t id, TType type) {
    switch (id) {
      case 1:
        read_list(r, type, [&](TType elem) {
          // Checked before emplace_back, so a wrong element adds no empty column. The failure also
          // ends the loop in read_list.
          if (elem != TType::Struct) return r.fail("column chunk is not a struct");
          // Added first and filled in place, so a failure midway leaves an incomplete last entry;
          // the metadata is to be used only when read_file_metadata returns true.
          read_column_chunk(r, g.columns.emplace_back());
        });
        return true;
      case 2:
        g.total_byte_size = r.read_i64();
        return true;
      case 3:
        g.num_rows = r.read_i64();
        return true;
      default:
        return false;
    }
  });
}

// The member of the logical type union with its parameters.
void write_logical_member(ThriftWriter& w, const SchemaElement& e) {
  // The enum's value is the member's field id, the reverse of the cast in read_logical_type. The
  // numbers of LogicalKind are therefore part of the file format and cannot be reordered.
  w.field_struct(static_cast<int16_t>(e.logical));
  w.begin_struct();
  switch (e.logical) {
    case LogicalKind::Integer:
      w.field_byte(1, e.int_bit_width);
      w.field_bool(2, e.int_signed);
      break;
    case LogicalKind::Decimal:
      w.field_i32(1, e.scale);
      w.field_i32(2, e.precision);
      break;
    case LogicalKind::Time:
    case LogicalKind::Timestamp:
      w.field_bool(1, e.adjusted_to_utc);
      w.field_struct(2);
      w.begin_struct();
      // The unit goes out as a member id with an empty struct behind it. The element needs a unit
      // of 1 to 3 here, since read_time_params turns other ids into None.
      w.field_struct(static_cast<int16_t>(e.time_unit));
      w.begin_struct();
      w.end_struct();
      w.end_struct();
      break;
    // Kinds without parameters are an empty struct; the member's id says it all.
    default:
      break;
  }
  w.end_struct();
}

}  // namespace

// Parses the footer in one pass. Lists are appended to what `md` already holds, so pass a fresh
// one. No field is required here: one that the footer lacks leaves its default, and the caller has
// to check for what it depends on.
bool read_file_metadata(std::string_view data, FileMetaData& md, std::string& error) {
  ThriftReader r(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  read_struct(r, [&](int16_t id, TType type) {
    switch (id) {
      case 1:
        md.version = r.read_i32();
        return true;
      case 2:
        read_list(r, type, [&](TType elem) {
          if (elem != TType::Struct) return r.fail("schema element is not a struct");
          // The schema is a tree written as a flat list, parents before their children.
          // `num_children` alone gives the tree back, so the elements must stay in this order.
          read_schema_element(r, md.schema.emplace_back());
        });
        return true;
      case 3:
        md.num_rows = r.read_i64();
        return true;
      case 4:
        read_list(r, type, [&](TType elem) {
          if (elem != TType::Struct) return r.fail("row group is not a struct");
          read_row_group(r, md.row_groups.emplace_back());
        });
        return true;
      case 5:
        read_list(r, type, [&](TType elem) {
          if (elem != TType::Struct) return r.fail("key-value entry is not a struct");
          read_key_value(r, md.key_value_metadata.emplace_back());
        });
        return true;
      case 6:
        md.created_by = std::string(r.read_binary());
        return true;
      case 8:
        // Noted by presence only: the field describes the encryption, and its content is skipped.
        md.encrypted = true;
        return false;
      default:
        return false;
    }
  });
  // The single check for the whole parse, nested structs and lists included. On false `md` may be
  // partly filled.
  if (r.failed()) {
    error = "invalid file metadata: " + r.error();
    return false;
  }
  return true;
}

// The input may run on past the header, because a page header's size is stored nowhere: only
// parsing it shows where it ends. `consumed` then tells the caller where the page's own bytes
// begin.
bool read_page_header(std::string_view data, PageHeader& h, size_t& consumed, std::string& error) {
  ThriftReader r(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  read_struct(r, [&](int16_t id, TType type) {
    switch (id) {
      case 1:
        h.type = static_cast<PageType>(r.read_i32());
        return true;
      case 2:
        h.uncompressed_page_size = r.read_i32();
        return true;
      case 3:
        h.compressed_page_size = r.read_i32();
        return true;
      case 5: {
        if (type != TType::Struct) return false;
        // Creating the optional marks this header as present even if its struct turns out empty,
        // so it comes after the type check.
        auto& d = h.data_page.emplace();
        read_struct(r, [&](int16_t fid, TType) {
          switch (fid) {
            case 1:
              d.num_values = r.read_i32();
              return true;
            case 2:
              d.encoding = static_cast<Encoding>(r.read_i32());
              return true;
            case 3:
              d.definition_level_encoding = static_cast<Encoding>(r.read_i32());
              return true;
            case 4:
              d.repetition_level_encoding = static_cast<Encoding>(r.read_i32());
              return true;
            default:
              return false;
          }
        });
        return true;
      }
      case 7: {
        if (type != TType::Struct) return false;
        // Only the count and the encoding are kept; a later field of this struct is skipped.
        auto& d = h.dictionary_page.emplace();
        read_struct(r, [&](int16_t fid, TType) {
          if (fid == 1)
            d.num_values = r.read_i32();
          else if (fid == 2)
            d.encoding = static_cast<Encoding>(r.read_i32());
          else
            return false;
          return true;
        });
        return true;
      }
      case 8: {
        if (type != TType::Struct) return false;
        auto& d = h.data_page_v2.emplace();
        read_struct(r, [&](int16_t fid, TType ft) {
          switch (fid) {
            case 1:
              d.num_values = r.read_i32();
              return true;
            case 2:
              d.num_nulls = r.read_i32();
              return true;
            case 3:
              d.num_rows = r.read_i32();
              return true;
            case 4:
              d.encoding = static_cast<Encoding>(r.read_i32());
              return true;
            case 5:
              // A version 2 page keeps its levels ahead of the values and outside the compressed
              // part, so both byte lengths have to come from the header.
              d.definition_levels_byte_length = r.read_i32();
              return true;
            case 6:
              d.repetition_levels_byte_length = r.read_i32();
              return true;
            case 7:
              // The boolean's value lies in the field type itself. With any other type the field
              // is skipped and the default of `is_compressed` stands.
              if (ft != TType::BoolTrue && ft != TType::BoolFalse) return false;
              d.is_compressed = r.field_bool(ft);
              return true;
            default:
              return false;
          }
        });
        return true;
      }
      default:
        return false;
    }
  });
  if (r.failed()) {
    error = "invalid page header: " + r.error();
    return false;
  }
  // Set only on success; after a failure the caller's value is unchanged.
  consumed = r.consumed();
  return true;
}

// Writes the same field ids that the readers above take, in ascending order within each struct.
// Each list header announces a count that the loop after it must match exactly, or a reader would
// take the following bytes for something else. Both therefore use the same container.
void write_file_metadata(std::string& out, const FileMetaData& md) {
  ThriftWriter w(out);
  w.begin_struct();
  w.field_i32(1, md.version);
  w.field_list(2, TType::Struct, static_cast<uint32_t>(md.schema.size()));
  for (const auto& e : md.schema) {
    w.begin_struct();
    // Left out for a group, which has children in place of a physical type.
    if (e.type) w.field_i32(1, static_cast<int32_t>(*e.type));
    // A length of 0 means none, as does a child count of 0 below; both fields are then absent from
    // the file.
    if (e.type_length > 0) w.field_i32(2, e.type_length);
    if (e.repetition) w.field_i32(3, static_cast<int32_t>(*e.repetition));
    w.field_binary(4, e.name);
    if (e.num_children > 0) w.field_i32(5, e.num_children);
    if (e.converted_type) w.field_i32(6, *e.converted_type);
    // Decimals get scale and precision here as well as inside the logical type, so a reader that
    // knows only converted types finds them too. The test on converted_type covers elements that
    // have no logical type.
    if (e.logical == LogicalKind::Decimal ||
        (e.converted_type && *e.converted_type == kConvertedDecimal)) {
      w.field_i32(7, e.scale);
      w.field_i32(8, e.precision);
    }
    if (e.logical != LogicalKind::None) {
      // Two structs are nested here: this one is the union, and write_logical_member adds its
      // single member with a struct of its own.
      w.field_struct(10);
      w.begin_struct();
      write_logical_member(w, e);
      w.end_struct();
    }
    w.end_struct();
  }
  w.field_i64(3, md.num_rows);
  w.field_list(4, TType::Struct, static_cast<uint32_t>(md.row_groups.size()));
  for (const auto& g : md.row_groups) {
    w.begin_struct();
    w.field_list(1, TType::Struct, static_cast<uint32_t>(g.columns.size()));
    for (const auto& c : g.columns) {
      const auto& m = c.meta_data;
      w.begin_struct();
      w.field_i64(2, c.file_offset);
      w.field_struct(3);
      w.begin_struct();
      w.field_i32(1, static_cast<int32_t>(m.type));
      w.field_list(2, TType::I32, static_cast<uint32_t>(m.encodings.size()));
      // List items carry no field header, hence write_i32 and not field_i32; the same holds for
      // the path's names below.
      for (auto e : m.encodings) w.write_i32(static_cast<int32_t>(e));
      w.field_list(3, TType::Binary, static_cast<uint32_t>(m.path_in_schema.size()));
      for (const auto& p : m.path_in_schema) w.write_binary(p);
      w.field_i32(4, static_cast<int32_t>(m.codec));
      w.field_i64(5, m.num_values);
      w.field_i64(6, m.total_uncompressed_size);
      w.field_i64(7, m.total_compressed_size);
      // The ids go from 7 to 9 because 8, the column's optional key-value metadata, is not
      // written.
      w.field_i64(9, m.data_page_offset);
      if (m.dictionary_page_offset) w.field_i64(11, *m.dictionary_page_offset);
      const auto& s = m.statistics;
      // With none of the three known the struct is left out, which reads back as three empty
      // optionals. The max goes before the min to keep the ids ascending.
      if (s.null_count || s.min_value || s.max_value) {
        w.field_struct(12);
        w.begin_struct();
        if (s.null_count) w.field_i64(3, *s.null_count);
        if (s.max_value) w.field_binary(5, *s.max_value);
        if (s.min_value) w.field_binary(6, *s.min_value);
        w.end_struct();
      }
      // Closes the column's metadata; the next call closes the column chunk around it.
      w.end_struct();
      w.end_struct();
    }
    w.field_i64(2, g.total_byte_size);
    w.field_i64(3, g.num_rows);
    w.end_struct();
  }
  // An optional list: with no entries the field is left out and not written with a count of 0.
  if (!md.key_value_metadata.empty()) {
    w.field_list(5, TType::Struct, static_cast<uint32_t>(md.key_value_metadata.size()));
    for (const auto& kv : md.key_value_metadata) {
      w.begin_struct();
      w.field_binary(1, kv.key);
      w.field_binary(2, kv.value);
      w.end_struct();
    }
  }
  w.field_binary(6, md.created_by);
  // The column orders tell readers how the min and max values of the statistics were compared. A
  // count of 0 leaves the list out.
  if (md.column_orders > 0) {
    // ColumnOrder is a union whose member 1 is the empty TypeDefinedOrder.
    w.field_list(7, TType::Struct, static_cast<uint32_t>(md.column_orders));
    // Each entry is the same: the union's struct with the member's empty struct inside, hence two
    // begins and two ends.
    for (size_t i = 0; i < md.column_orders; ++i) {
      w.begin_struct();
      w.field_struct(1);
      w.begin_struct();
      w.end_struct();
      w.end_struct();
    }
  }
  w.end_struct();
}

// The reverse of read_page_header. Both sizes are part of the header, so a page must be encoded
// and compressed before its header can be written. Every optional that is set gets written, so the
// caller sets just the one that goes with `h.type`.
void write_page_header(std::string& out, const PageHeader& h) {
  ThriftWriter w(out);
  w.begin_struct();
  w.field_i32(1, static_cast<int32_t>(h.type));
  w.field_i32(2, h.uncompressed_page_size);
  w.field_i32(3, h.compressed_page_size);
  if (h.data_page) {
    const auto& d = *h.data_page;
    w.field_struct(5);
    w.begin_struct();
    w.field_i32(1, d.num_values);
    w.field_i32(2, static_cast<int32_t>(d.encoding));
    w.field_i32(3, static_cast<int32_t>(d.definition_level_encoding));
    w.field_i32(4, static_cast<int32_t>(d.repetition_level_encoding));
    w.end_struct();
  }
  // Id 6, the index page header, is not used; the three blocks stand in ascending order of their
  // ids.
  if (h.dictionary_page) {
    w.field_struct(7);
    w.begin_struct();
    w.field_i32(1, h.dictionary_page->num_values);
    w.field_i32(2, static_cast<int32_t>(h.dictionary_page->encoding));
    w.end_struct();
  }
  if (h.data_page_v2) {
    const auto& d = *h.data_page_v2;
    w.field_struct(8);
    w.begin_struct();
    w.field_i32(1, d.num_values);
    w.field_i32(2, d.num_nulls);
    w.field_i32(3, d.num_rows);
    w.field_i32(4, static_cast<int32_t>(d.encoding));
    w.field_i32(5, d.definition_levels_byte_length);
    w.field_i32(6, d.repetition_levels_byte_length);
    // Written for true as well as false, so that readers need not fall back on the format's
    // default.
    w.field_bool(7, d.is_compressed);
    w.end_struct();
  }
  w.end_struct();
}

}  // namespace dadavid::parquet
