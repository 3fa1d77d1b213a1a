// SQLite, loaded when one of its functions is first called (see base/on_demand.hpp): the stores
// are opened when first needed, and a window whose user never queued a prompt nor shared a room
// opens none.
#include <sqlite3.h>

#include "base/on_demand.hpp"

#define VEK_FORWARD(ret, name, params, args) VEK_FORWARD_TO("libsqlite3.so.0", "SQLite", ret, name, params, args)

VEK_FORWARD(int, sqlite3_bind_int64, (sqlite3_stmt * s, int i, sqlite3_int64 v), (s, i, v))
VEK_FORWARD(int, sqlite3_bind_null, (sqlite3_stmt * s, int i), (s, i))
VEK_FORWARD(int, sqlite3_bind_text64,
            (sqlite3_stmt * s, int i, const char* text, sqlite3_uint64 n, void (*destructor)(void*),
             unsigned char encoding),
            (s, i, text, n, destructor, encoding))
VEK_FORWARD(int, sqlite3_busy_timeout, (sqlite3 * db, int ms), (db, ms))
VEK_FORWARD(int, sqlite3_clear_bindings, (sqlite3_stmt * s), (s))
VEK_FORWARD(int, sqlite3_close_v2, (sqlite3 * db), (db))
VEK_FORWARD(int, sqlite3_column_bytes, (sqlite3_stmt * s, int column), (s, column))
VEK_FORWARD(sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt * s, int column), (s, column))
VEK_FORWARD(const char*, sqlite3_column_name, (sqlite3_stmt * s, int n), (s, n))
VEK_FORWARD(const unsigned char*, sqlite3_column_text, (sqlite3_stmt * s, int column), (s, column))
VEK_FORWARD(int, sqlite3_column_type, (sqlite3_stmt * s, int column), (s, column))
VEK_FORWARD(sqlite3_filename, sqlite3_db_filename, (sqlite3 * db, const char* name), (db, name))
VEK_FORWARD(const char*, sqlite3_errmsg, (sqlite3 * db), (db))
VEK_FORWARD(int, sqlite3_exec,
            (sqlite3 * db, const char* sql, int (*callback)(void*, int, char**, char**), void* context, char** error),
            (db, sql, callback, context, error))
VEK_FORWARD(int, sqlite3_finalize, (sqlite3_stmt * s), (s))
VEK_FORWARD(void, sqlite3_free, (void* p), (p))
VEK_FORWARD(int, sqlite3_get_autocommit, (sqlite3 * db), (db))
VEK_FORWARD(int, sqlite3_open_v2, (const char* file, sqlite3** db, int flags, const char* vfs), (file, db, flags, vfs))
VEK_FORWARD(int, sqlite3_prepare_v2, (sqlite3 * db, const char* sql, int bytes, sqlite3_stmt** s, const char** tail),
            (db, sql, bytes, s, tail))
VEK_FORWARD(int, sqlite3_reset, (sqlite3_stmt * s), (s))
VEK_FORWARD(int, sqlite3_step, (sqlite3_stmt * s), (s))
