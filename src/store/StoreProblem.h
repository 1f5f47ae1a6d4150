// Why the store cannot be used: what the program found at start, as a plain value.
#pragma once

#include <QString>

namespace torvane {

// Why the store cannot be used.
struct StoreProblem {
    enum Kind {
        None,
        InUse,             // another running program uses the store's folder
        FolderNotWritable, // no file can be made in the store's folder
        FolderInPlace,     // a folder has the store's name
        ReadOnlyFile,      // the file, or the system, refuses writes to it
        CannotRead,        // the system cannot read the file
        CannotWrite,       // a write to the file failed (a full disk, ...)
        NotADatabase,      // no usable SQLite database: damaged, empty or something else
        NewerProgram,      // the store of a newer program (a schema version above ours)
        OtherShape,        // a SQLite database whose tables are not those of the store
    };
    Kind kind = None;
    QString path;   // the store's file; the folder for FolderNotWritable and InUse
    QString reason; // what SQLite or the system said (English); may be empty

    explicit operator bool() const { return kind != None; }
    // True when moving the file aside and starting a new store is the way out; for the other
    // problems the user has to change something (and try again).
    bool canReset() const
    {
        return kind == NotADatabase || kind == NewerProgram || kind == OtherShape;
    }
};

} // namespace torvane
