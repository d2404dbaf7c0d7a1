// Texts of the LMDB layer's errors.
#include "core/lmdb/lmdb_error.h"

#include <lmdb.h>

#include <cstring>

#include "base/os_error.h"

namespace dadavid::core::lmdb {

LmdbError LmdbError::from_code(int rc) {
  // LMDB passes system error numbers through unchanged; its own codes are
  // negative (MDB_KEYEXIST and below).
  if (rc > 0) return system(rc);
  return {Form::Code, rc, {}};
}

LmdbError LmdbError::system(int errnum, std::string text) {
  return {Form::System, errnum, std::move(text)};
}

bool LmdbError::is_not_found() const {
  return form == Form::Code && code == MDB_NOTFOUND;
}

std::string LmdbError::text() const {
  switch (form) {
    case Form::System: {
      if (!inner.empty()) return inner;
      return os_error_text(code);
    }
    case Form::Code:
      return mdb_strerror(code);
    case Form::Encoding:
      return "error while encoding: " + inner;
    case Form::Decoding:
      return "error while decoding: " + inner;
    case Form::AlreadyOpen:
      // The module has no close(): a handle is released with its last
      // reference.
      return "environment already open in this program; release the handle that holds it (del "
             "db, and drop every other reference to it) to be able to open it again";
    case Form::Forked:
      return "this handle was opened by the parent process before fork(); an environment cannot "
             "be used across fork, so open the database again in this process";
  }
  return {};
}

}  // namespace dadavid::core::lmdb
