#pragma once
// Seen ahead of the system's own ibase.h by every target of the project that is not the
// database layer: the Firebird C API is reached only through src/db's classes, so that a
// file elsewhere that includes it fails to compile instead of growing a second way in.

#error "the Firebird C API belongs to src/db"
