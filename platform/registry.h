#pragma once

#include "platform/types.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The settings store: two hives (current user, machine) of keys with "\"
// paths, each key holding named values of a type and exact bytes. Each hive
// is one text file that a person can read and mend, a value a line. Writes
// are kept in memory and committed together: the whole hive through the file
// writer under flock, once per burst (when the event that wrote them is over,
// after a short delay, and before the program ends), so that a quit that
// stores many values replaces the file once. A hive is read once; another
// process's change is seen from the file's identity and stamp. A damaged line
// loses its value only: the rest is read, and the damaged file is kept aside
// when it is next replaced.

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

struct RegValue {
    DWORD type = 0;
    std::vector<uint8_t> data;
    bool operator==(const RegValue&) const = default;
};

// The contents of one hive. Key paths and value names compare without regard
// to ASCII case and keep the spelling they were first written with.
class RegHive {
public:
    struct Value {
        std::string name;
        RegValue value;
    };
    struct Key {
        std::string path;
        std::map<std::string, Value> values; // by folded name
    };

    const RegValue* Find(std::string_view keyPath, std::string_view name) const;
    void Set(std::string_view keyPath, std::string_view name, RegValue value);
    bool Empty() const { return m_keys.empty(); }
    const std::map<std::string, Key>& Keys() const { return m_keys; }
    bool operator==(const RegHive& o) const;

    // The file form: a comment line, then a line per value,
    //   key path TAB value name TAB type TAB value
    // with the types "string" (the text of a value that ends in its zero),
    // "dword" (a 4-byte value, as a decimal number), "binary" (hex), and
    // "hex:N" (any other type number N or length, hex). Bytes below 0x20, 0x7F
    // and "%" in paths, names and texts are written as "%XX", and so is a "#"
    // that would start a line, so any bytes come back as they were.
    std::vector<uint8_t> Serialize() const;
    // The same bytes handed to sink a part at a time, so that a large hive
    // is written as it is made; false when sink said false.
    bool Serialize(const std::function<bool(std::string_view)>& sink) const;
    // Reads every well-formed line into out (replacing what it held); blank
    // and "#" lines are skipped. Returns the number of damaged lines: not in
    // the form above, or naming a value an earlier line gave.
    static size_t Parse(const uint8_t* data, size_t size, RegHive& out);

    // "\a\b\" and "a\b" name one key.
    static std::string NormalizeKeyPath(std::string_view path);

private:
    std::map<std::string, Key> m_keys; // by folded path
};

class CRegistryStore {
public:
    // The hive files are "user.hive" in userFolder and "machine.hive" in
    // machineFolder (the two may be one folder). Folders are made on the first write.
    CRegistryStore(std::filesystem::path userFolder, std::filesystem::path machineFolder);
    CRegistryStore(const CRegistryStore&) = delete;
    CRegistryStore& operator=(const CRegistryStore&) = delete;

    // $XDG_CONFIG_HOME/Quiram (or ~/.config/Quiram).
    static std::filesystem::path DefaultUserFolder();
    // /etc/Quiram when /etc is writable, else the user folder.
    static std::filesystem::path DefaultMachineFolder();

    std::filesystem::path HiveFile(HKEY root) const;

    // Commits what is still in memory (see Commit).
    ~CRegistryStore();

    // The value as written last, or nothing when the hive, key or value is missing.
    std::optional<RegValue> QueryValue(HKEY root, std::string_view key, std::string_view name);
    // Creates the key when needed. The value is kept in memory and committed
    // with the others of its burst; false only for an unknown hive.
    bool SetValue(HKEY root, std::string_view key, std::string_view name, DWORD type, const void* data, size_t size);
    // Writes the values not yet committed into their hive files, each hive
    // whole or not at all. False when a hive could not be written: its values
    // stay in memory and the next commit tries again. A hive whose lock
    // another process holds is waited for up to the lock wait, then not
    // further (see BusyLocks). The commits the store schedules itself, while
    // the program runs, never wait: a busy lock is tried once, and again at
    // the next scheduled commit.
    bool Commit();

    // Who holds a lock, as the system lists it.
    struct LockHolder {
        pid_t pid = 0;
        std::string program; // the program's file name, or its command name; empty when unknown
    };
    // A hive whose lock another process held all through the last commit:
    // the lock file, and who holds it now when the system says.
    struct BusyLock {
        std::filesystem::path lockFile;
        std::optional<LockHolder> holder;
    };
    std::vector<BusyLock> BusyLocks();
    // Forgets the values not yet committed: the user chose to go without them.
    void DropUncommitted();
    // A commit the store scheduled has not run yet.
    bool HasScheduledCommit() const { return m_scheduledCommits.load() > 0; }

    // Why a commit failed: the system's error number, or notAFile when
    // something other than a file (a folder, a pipe) is where the hive should be.
    struct CommitFailure {
        std::filesystem::path file;
        int error = 0;
        bool notAFile = false;
    };
    // Told once per store, at its first commit that could not write a hive
    // (a busy lock is not a failure: the value waits for the next commit).
    using CommitFailureHandler = std::function<void(const CommitFailure&)>;
    static void SetCommitFailureHandler(CommitFailureHandler handler);
    // A damaged hive file that a commit replaced, and the name its bytes are
    // kept under: told once, by the commit that replaced it.
    struct KeptAside {
        std::filesystem::path file;
        std::filesystem::path keptAs;
    };
    using KeptAsideHandler = std::function<void(const KeptAside&)>;
    static void SetKeptAsideHandler(KeptAsideHandler handler);

    // Hive files replaced by this store's commits, and a hive's file read
    // whole, for counting.
    uint64_t CommitCount() const { return m_commits; }
    uint64_t ReadCount(HKEY root) const;

private:
    struct Stamp {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        timespec ctime{};
        bool Same(const Stamp& o) const;
    };
    struct Hive {
        std::filesystem::path file;
        RegHive contents;
        Stamp stamp;
        bool loaded = false;
        timespec loadedAt{};
        bool damaged = false; // the file on disk has lines that were not read
        std::filesystem::path keptAs; // where the last write kept a damaged file, until told
        bool notAFile = false;  // something other than a file is there
        RegHive pending;        // written, not yet committed
        bool lockBusy = false;  // the last commit found the lock held by another process
        int lastError = 0;      // why the last commit failed
        uint64_t reads = 0;     // times the file was read whole
    };

    Hive* HiveOf(HKEY root);
    // underLock: about to merge into what was read, where a file of the same
    // stamp replaced within the file system clock's tick must not be missed.
    void Refresh(Hive& hive, bool underLock);
    bool Write(Hive& hive, int& err);
    bool CommitWaiting(int lockWaitMs);
    bool CommitHive(Hive& hive, int lockWaitMs);
    void ScheduleCommit(int delayMs);

    std::mutex m_mutex;
    Hive m_user;
    Hive m_machine;
    // QR_SETTINGS_COMMIT_DELAY_MS and QR_SETTINGS_LOCK_WAIT_MS, read when the store is made.
    int m_commitDelayMs;
    int m_lockWaitMs;
    bool m_commitScheduled = false;
    std::atomic<int> m_scheduledCommits{0};
    bool m_failureTold = false;
    uint64_t m_commits = 0;
    // Gone with the store: a commit posted to the event loop finds it so.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The process-wide store the program's settings go through. Tests point it
// at a store over temporary folders; nullptr goes back to the default one.
CRegistryStore& GetRegistryStore();
void SetRegistryStore(CRegistryStore* store);
