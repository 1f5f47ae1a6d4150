// A SQLite file layer for tests that fails on demand.
#include "support/FaultVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace torvane::test {

namespace {

// Puts a shim between SQLite and the system's file layer. The constructor registers a copied layer
// whose faultOpen wraps each opened file in a FaultFile; from then on SQLite's calls arrive at the
// forwarding functions in kMethods, which hand them to the system's file. Faults enter at two
// points only: faultWrite, steered by a write budget, and faultOpen, steered by the read-only
// switch. These switches are globals because SQLite's callbacks receive no FaultVfs, so every
// connection opened through the layer shares them.
std::atomic<int> g_writesLeft{-1}; // -1: writes do not fail
std::atomic<int> g_failedWrites{0};
std::atomic<bool> g_readOnly{false};
bool g_active = false;

// The system's layer; a connection opened through this one may outlive it.
sqlite3_vfs *g_system = nullptr;
sqlite3_vfs g_vfs;

// A file of the layer: the system's file follows it in the same allocation.
struct FaultFile {
    // Must stay the first member: SQLite holds a pointer to this base, and the functions below
    // cast it back to FaultFile.
    sqlite3_file base;
    sqlite3_file *real;
    bool counted; // a database or a log: its writes count
};

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<FaultFile *>(file)->real;
}

int faultClose(sqlite3_file *file)
{
    sqlite3_file *real = realOf(file);
    // Without methods the system's file was never opened, so there is nothing to close.
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int faultRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}
int faultWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    // Other files, such as temporary ones, neither use up the budget nor fail.
    if (reinterpret_cast<FaultFile *>(file)->counted) {
        int left = g_writesLeft.load();
        // Spends one unit of the budget for each write. After failWritesAfter(2) two writes take
        // it from 2 to 1 to 0, and the third finds 0 and fails. It stays at 0, so later writes
        // fail too until the budget is set anew; a negative value skips the loop.
        while (left >= 0) {
            if (left == 0) {
                ++g_failedWrites;
                return SQLITE_FULL;
            }
            // A failed exchange reloads left, so the loop checks again for 0 before it takes a
            // unit that another thread may have used.
            if (g_writesLeft.compare_exchange_weak(left, left - 1))
                break;
        }
    }
    return realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
}
int faultTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}
int faultSync(sqlite3_file *file, int flags)
{
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}
int faultFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int faultLock(sqlite3_file *file, int lock)
{
    return realOf(file)->pMethods->xLock(realOf(file), lock);
}
int faultUnlock(sqlite3_file *file, int lock)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), lock);
}
int faultCheckReservedLock(sqlite3_file *file, int *out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int faultFileControl(sqlite3_file *file, int op, void *arg)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int faultSectorSize(sqlite3_file *file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}
int faultDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}
int faultShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **out)
{
    return realOf(file)->pMethods->xShmMap(realOf(file), page, size, extend, out);
}
int faultShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}
void faultShmBarrier(sqlite3_file *file)
{
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}
int faultShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}
int faultFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, out);
}
int faultUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, page);
}

// The entries are positional and must keep the order of sqlite3_io_methods. Version 3 tells SQLite
// that the shared-memory and the fetch functions are present.
const sqlite3_io_methods kMethods = {
    3,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    faultShmMap,
    faultShmLock,
    faultShmBarrier,
    faultShmUnmap,
    faultFetch,
    faultUnfetch,
};

int faultOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *fault = reinterpret_cast<FaultFile *>(file);
    // The space behind the FaultFile exists because the constructor adds its size to szOsFile,
    // which is how much SQLite allocates for a file.
    fault->real = reinterpret_cast<sqlite3_file *>(fault + 1);
    fault->counted =
        (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
    // Only the main database is downgraded; its journal and log keep the flags SQLite asked for.
    // CREATE has to go along with READWRITE, as it is not valid with READONLY.
    if (g_readOnly && (flags & SQLITE_OPEN_MAIN_DB)) {
        flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        flags |= SQLITE_OPEN_READONLY;
    }
    const int rc = g_system->xOpen(g_system, name, fault->real, flags, outFlags);
    // SQLite calls xClose even after a failed open when pMethods is set.
    file->pMethods = fault->real->pMethods ? &kMethods : nullptr;
    return rc;
}

} // namespace

FaultVfs::FaultVfs()
{
    // Thrown before anything is changed, so the instance already active keeps its registration and
    // switches.
    if (g_active)
        throw std::logic_error("one FaultVfs at a time");
    g_active = true;
    sqlite3_initialize();
    // Looked up once, while the system's layer is still the default; the pointer is kept for later
    // instances.
    if (!g_system)
        g_system = sqlite3_vfs_find(nullptr);
    // Starting from a copy leaves everything but opening, such as deleting files or making paths
    // absolute, to the system's own functions.
    std::memcpy(&g_vfs, g_system, sizeof(g_vfs));
    g_vfs.zName = "torvane-test-faults";
    g_vfs.szOsFile = int(sizeof(FaultFile)) + g_system->szOsFile;
    g_vfs.xOpen = faultOpen;
    g_vfs.pNext = nullptr;
    stopFailing();
    g_readOnly = false;
    g_failedWrites = 0;
    // The 1 makes this layer the default, so connections that name no layer use it.
    sqlite3_vfs_register(&g_vfs, 1);
}

FaultVfs::~FaultVfs()
{
    sqlite3_vfs_unregister(&g_vfs);
    sqlite3_vfs_register(g_system, 1);
    // Connections still open keep writing through faultWrite, so the budget must be lifted for
    // them as well.
    stopFailing();
    g_readOnly = false;
    g_active = false;
}

void FaultVfs::failWritesAfter(int writes)
{
    // With 0 the very next counted write fails.
    g_writesLeft = writes;
}

void FaultVfs::stopFailing()
{
    // The count of failed writes is left alone, so a test can still read it afterwards.
    g_writesLeft = -1;
}

void FaultVfs::setReadOnly(bool on)
{
    g_readOnly = on;
}

int FaultVfs::failedWrites() const
{
    return g_failedWrites.load();
}

} // namespace torvane::test
