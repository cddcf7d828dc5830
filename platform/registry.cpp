#include "platform/registry.h"

#include "platform/file.h"
#include "platform/replace_file.h"
#include "platform/time_bound.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <span>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The hive file is text, a value a line (see RegHive::Serialize).
namespace {

constexpr char kHeader[] = "# Quiram settings: key path, value name, type, value; tab-separated, %XX escapes\n";
constexpr std::string_view kString = "string";
constexpr std::string_view kDword = "dword";
constexpr std::string_view kBinary = "binary";
constexpr std::string_view kHexPrefix = "hex:";
// A larger hive is not one this store wrote: it is not read.
constexpr uint64_t kMaxHiveBytes = uint64_t(64) << 20;
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Paths, names and texts: the bytes that would end a field or a line, or
// start an escape or a comment, become "%XX".
void AppendEscaped(std::string& out, std::string_view s, bool startsLine)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F || c == '%' || (startsLine && i == 0 && c == '#')) {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// The two digits of each byte, side by side.
struct HexPairs {
    char digits[256][2];
    constexpr HexPairs() : digits()
    {
        for (int b = 0; b < 256; ++b) {
            digits[b][0] = kLowerHex[b >> 4];
            digits[b][1] = kLowerHex[b & 15];
        }
    }
};
constexpr HexPairs kHexPairs;

void AppendHex(std::string& out, std::span<const uint8_t> bytes)
{
    // Into room made once, a pair at a time: a large block is most of a
    // hive's bytes, and every commit writes it again.
    const size_t at = out.size();
    out.resize(at + bytes.size() * 2);
    char* p = out.data() + at;
    for (uint8_t b : bytes) {
        std::memcpy(p, kHexPairs.digits[b], 2);
        p += 2;
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view s, std::string& out)
{
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c != '%') {
            out += static_cast<char>(c);
            continue;
        }
        if (s.size() - i < 3)
            return false;
        const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool ParseHex(std::string_view s, std::vector<uint8_t>& out)
{
    if (s.size() % 2 != 0)
        return false;
    out.resize(s.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

// A decimal number of at most 32 bits: digits only, no sign or spaces.
bool ParseDecimal(std::string_view s, uint32_t& out)
{
    if (s.empty() || s.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// One line's value from its type and value fields.
bool ParseValue(std::string_view type, std::string_view text, RegValue& value)
{
    if (type == kString) {
        std::string s;
        if (!Unescape(text, s))
            return false;
        value.type = REG_SZ;
        value.data.assign(s.begin(), s.end());
        value.data.push_back(0);
        return true;
    }
    if (type == kDword) {
        uint32_t n = 0;
        if (!ParseDecimal(text, n))
            return false;
        value.type = REG_DWORD;
        value.data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        return true;
    }
    if (type == kBinary) {
        value.type = REG_BINARY;
        return ParseHex(text, value.data);
    }
    if (type.starts_with(kHexPrefix)) {
        value.type = 0;
        return ParseDecimal(type.substr(kHexPrefix.size()), value.type) && ParseHex(text, value.data);
    }
    return false;
}

// The type field and its tab, and a text or number whole; true when the
// value's bytes follow as hex, for the caller to append.
bool AppendValueHead(std::string& out, const RegValue& value)
{
    const auto& d = value.data;
    if (value.type == REG_SZ && !d.empty() && d.back() == 0) {
        out += kString;
        out += '\t';
        AppendEscaped(out, std::string_view(reinterpret_cast<const char*>(d.data()), d.size() - 1), false);
        return false;
    }
    if (value.type == REG_DWORD && d.size() == 4) {
        out += kDword;
        out += '\t';
        out += std::to_string(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24);
        return false;
    }
    if (value.type == REG_BINARY) {
        out += kBinary;
    } else {
        // Any other type, or a text without its zero, a number of another size.
        out += kHexPrefix;
        out += std::to_string(value.type);
    }
    out += '\t';
    return true;
}

std::string Fold(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

timespec Now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// The whole file, with the stamp of what was read. Only a regular file is
// read, and a pipe at its name does not keep the open waiting (see CFile::Open).
bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out, struct stat& st, int& err)
{
    CFile in;
    CFileException fe;
    if (!in.Open(file.string(), CFile::modeRead, &fe)) {
        err = fe.m_lOsError;
        return false;
    }
    if (::fstat(in.Handle(), &st) != 0) {
        err = errno;
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(in.Handle(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (n == 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    err = 0;
    return true;
}

// Keeps the damaged hive file's bytes under "<name>.damaged-<time>", never
// replacing an earlier damaged copy, so that a person can still mend what
// could not be read; returns that name, or nothing when the bytes could not
// be kept. The file itself stays until the writer replaces it.
std::optional<std::filesystem::path> KeepAside(const std::filesystem::path& file)
{
    char stamp[32];
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 1000; ++i) {
        std::string name = file.string();
        name.append(".damaged-").append(stamp);
        if (i > 0)
            name.append("-").append(std::to_string(i));
        // A second name for the same bytes: no copy, and no name replaced.
        if (::link(file.c_str(), name.c_str()) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        // A file system without hard links gets a copy.
        struct stat st;
        if (::lstat(name.c_str(), &st) == 0)
            continue;
        int err = 0;
        if (!ReadWholeFile(file, bytes, st, err))
            return std::nullopt;
        try {
            ReplaceFileContents(name, bytes);
        } catch (const CFileException&) {
            return std::nullopt;
        }
        return name;
    }
    return std::nullopt;
}

} // namespace

// ---- RegHive ----------------------------------------------------------------

std::string RegHive::NormalizeKeyPath(std::string_view path)
{
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return std::string(path);
}

const RegValue* RegHive::Find(std::string_view keyPath, std::string_view name) const
{
    auto k = m_keys.find(Fold(NormalizeKeyPath(keyPath)));
    if (k == m_keys.end())
        return nullptr;
    auto v = k->second.values.find(Fold(name));
    return v == k->second.values.end() ? nullptr : &v->second.value;
}

void RegHive::Set(std::string_view keyPath, std::string_view name, RegValue value)
{
    std::string path = NormalizeKeyPath(keyPath);
    Key& key = m_keys[Fold(path)];
    if (key.path.empty())
        key.path = path;
    Value& v = key.values[Fold(name)];
    if (v.name.empty())
        v.name = std::string(name);
    v.value = std::move(value);
}

bool RegHive::operator==(const RegHive& o) const
{
    if (m_keys.size() != o.m_keys.size())
        return false;
    for (auto a = m_keys.begin(), b = o.m_keys.begin(); a != m_keys.end(); ++a, ++b) {
        if (a->first != b->first || a->second.path != b->second.path ||
            a->second.values.size() != b->second.values.size())
            return false;
        for (auto x = a->second.values.begin(), y = b->second.values.begin(); x != a->second.values.end(); ++x, ++y)
            if (x->first != y->first || x->second.name != y->second.name || !(x->second.value == y->second.value))
                return false;
    }
    return true;
}

std::vector<uint8_t> RegHive::Serialize() const
{
    std::vector<uint8_t> bytes;
    Serialize([&bytes](std::string_view part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return true;
    });
    return bytes;
}

bool RegHive::Serialize(const std::function<bool(std::string_view)>& sink) const
{
    // Given in parts of about this size: a large hive is never held whole twice.
    constexpr size_t kPart = 256 * 1024;
    std::string text = kHeader;
    auto handOnWhenFull = [&] {
        if (text.size() < kPart)
            return true;
        const bool taken = sink(text);
        text.clear();
        return taken;
    };
    for (const auto& [folded, key] : m_keys) {
        for (const auto& [vfolded, v] : key.values) {
            AppendEscaped(text, key.path, true);
            text += '\t';
            AppendEscaped(text, v.name, false);
            text += '\t';
            if (AppendValueHead(text, v.value)) {
                // A large block goes out a part at a time, through one buffer.
                std::span<const uint8_t> rest(v.value.data);
                while (!rest.empty()) {
                    const size_t n = std::min(rest.size(), kPart / 2);
                    AppendHex(text, rest.first(n));
                    rest = rest.subspan(n);
                    if (!handOnWhenFull())
                        return false;
                }
            }
            text += '\n';
            if (!handOnWhenFull())
                return false;
        }
    }
    return text.empty() || sink(text);
}

size_t RegHive::Parse(const uint8_t* data, size_t size, RegHive& out)
{
    RegHive hive;
    size_t damaged = 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::string path, name;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        // A line mended in an editor that ends lines with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        std::string_view fields[4];
        size_t count = 0, from = 0;
        for (size_t tab; count < 3 && (tab = line.find('\t', from)) != std::string_view::npos; from = tab + 1)
            fields[count++] = line.substr(from, tab - from);
        if (count == 3)
            fields[count++] = line.substr(from);
        RegValue value;
        if (count != 4 || !Unescape(fields[0], path) || !Unescape(fields[1], name) ||
            !ParseValue(fields[2], fields[3], value)) {
            ++damaged;
            continue;
        }
        path = NormalizeKeyPath(path);
        if (hive.Find(path, name)) {
            ++damaged; // the first line of a name holds
            continue;
        }
        hive.Set(path, name, std::move(value));
    }
    out = std::move(hive);
    return damaged;
}

// ---- CRegistryStore ---------------------------------------------------------

bool CRegistryStore::Stamp::Same(const Stamp& o) const
{
    if (exists != o.exists)
        return false;
    return !exists || (dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
                       mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
                       ctime.tv_nsec == o.ctime.tv_nsec);
}

namespace {

// A burst of writes (a dialog's values, a quit's) is committed together once
// it has been quiet this long, or when the event that wrote it is over.
constexpr int kCommitDelayMs = 300;
// A commit waits this long at most for a lock another process holds.
constexpr int kLockWaitMs = 1000;
// A scheduled commit that found the lock busy tries again after this long at
// the soonest, so that a lock held for long costs a look a second.
constexpr int kBusyRetryMs = 1000;

std::mutex g_failureHandlerMutex;
CRegistryStore::CommitFailureHandler g_failureHandler;
CRegistryStore::KeptAsideHandler g_keptAsideHandler;

} // namespace

CRegistryStore::CRegistryStore(std::filesystem::path userFolder, std::filesystem::path machineFolder)
    : m_commitDelayMs(BoundFromEnvironment("QR_SETTINGS_COMMIT_DELAY_MS", kCommitDelayMs)),
      m_lockWaitMs(BoundFromEnvironment("QR_SETTINGS_LOCK_WAIT_MS", kLockWaitMs))
{
    m_user.file = userFolder / "user.hive";
    m_machine.file = machineFolder / "machine.hive";
}

CRegistryStore::~CRegistryStore()
{
    m_alive.reset();
    Commit();
}

uint64_t CRegistryStore::ReadCount(HKEY root) const
{
    if (root == HKEY_CURRENT_USER)
        return m_user.reads;
    if (root == HKEY_LOCAL_MACHINE)
        return m_machine.reads;
    return 0;
}

void CRegistryStore::SetCommitFailureHandler(CommitFailureHandler handler)
{
    std::lock_guard guard(g_failureHandlerMutex);
    g_failureHandler = std::move(handler);
}

void CRegistryStore::SetKeptAsideHandler(KeptAsideHandler handler)
{
    std::lock_guard guard(g_failureHandlerMutex);
    g_keptAsideHandler = std::move(handler);
}

std::filesystem::path CRegistryStore::DefaultUserFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "Quiram";
}

std::filesystem::path CRegistryStore::DefaultMachineFolder()
{
    if (::access("/etc", W_OK) == 0)
        return "/etc/Quiram";
    return DefaultUserFolder();
}

std::filesystem::path CRegistryStore::HiveFile(HKEY root) const
{
    if (root == HKEY_CURRENT_USER)
        return m_user.file;
    if (root == HKEY_LOCAL_MACHINE)
        return m_machine.file;
    return {};
}

CRegistryStore::Hive* CRegistryStore::HiveOf(HKEY root)
{
    if (root == HKEY_CURRENT_USER)
        return &m_user;
    if (root == HKEY_LOCAL_MACHINE)
        return &m_machine;
    return nullptr;
}

namespace {

// Holds the hive's lock file under flock for the length of a scope. Another
// process may hold it for as long as it likes: it is waited for up to
// waitMs, and then not had.
class HiveLock {
public:
    HiveLock(const std::filesystem::path& hiveFile, int waitMs)
    {
        std::error_code ec;
        std::filesystem::create_directories(hiveFile.parent_path(), ec);
        std::string lockName = hiveFile.string() + ".lock";
        m_fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
                m_busy = err == EWOULDBLOCK;
                m_error = err;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~HiveLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool held() const { return m_fd >= 0; }
    // Another process held it all the time.
    bool busy() const { return m_busy; }
    int error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_busy = false;
    int m_error = 0;
};

// A living process's program file name or, when that cannot be read, its
// command name; nothing when the process is gone.
std::optional<std::string> ProgramOf(long pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink(proc + "/exe", ec);
    if (!ec && !program.empty())
        return program.filename().string();
    std::ifstream comm(proc + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty())
        return std::nullopt;
    return name;
}

// Another living process with the file open: the one that keeps a lock whose
// taker has ended (a child inherits the descriptor, and the lock with it).
std::optional<CRegistryStore::LockHolder> ProcessWithFileOpen(const struct stat& file)
{
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long pid = std::strtol(name.c_str(), nullptr, 10);
        if (pid == long(::getpid()))
            continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            struct stat st {};
            if (::stat(fd.path().c_str(), &st) != 0 || st.st_ino != file.st_ino || st.st_dev != file.st_dev)
                continue;
            if (std::optional<std::string> program = ProgramOf(pid))
                return CRegistryStore::LockHolder{pid_t(pid), *program};
        }
    }
    return std::nullopt;
}

// The process that holds an flock on the file, as /proc/locks lists it
// ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", device numbers in hex;
// a waiter's line has "->" after the number), named by its program file or,
// when that cannot be read, its command name. Some file systems list another
// device number than stat gives: the inode alone then serves, when only one
// lock has it. The list names the process that took the lock; when that one
// has ended, the lock is kept by a process that has the file open.
std::optional<CRegistryStore::LockHolder> FindLockHolder(const std::filesystem::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    std::ifstream locks("/proc/locks");
    std::string line;
    long exact = 0, sameInode = 0;
    int sameInodeCount = 0;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, device;
        long pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK")
            continue;
        if (!(fields >> advisory >> access >> pid >> device) || pid <= 0)
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 || inode != st.st_ino)
            continue;
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev)) {
            exact = pid;
            break;
        }
        sameInode = pid;
        ++sameInodeCount;
    }
    const long pid = exact ? exact : sameInodeCount == 1 ? sameInode : 0;
    if (pid != 0)
        if (std::optional<std::string> program = ProgramOf(pid))
            return CRegistryStore::LockHolder{pid_t(pid), *program};
    if (std::optional<CRegistryStore::LockHolder> keeper = ProcessWithFileOpen(st))
        return keeper;
    if (pid == 0)
        return std::nullopt;
    return CRegistryStore::LockHolder{pid_t(pid), std::string()};
}

} // namespace

void CRegistryStore::Refresh(Hive& hive, bool underLock)
{
    Stamp now;
    struct stat st;
    hive.notAFile = false;
    if (::stat(hive.file.c_str(), &st) == 0) {
        now.exists = true;
        now.dev = st.st_dev;
        now.ino = st.st_ino;
        now.size = st.st_size;
        now.mtime = st.st_mtim;
        now.ctime = st.st_ctim;
        hive.notAFile = !S_ISREG(st.st_mode);
    }
    if (hive.loaded && now.Same(hive.stamp)) {
        // A file replaced twice within one tick of the file system's clock
        // can keep size and times and even reuse the inode. Values shown may
        // trust the stamp; a commit, which merges into what was read, trusts
        // it only once the file is clearly older than our last look at it.
        if (!underLock || !now.exists || hive.loadedAt.tv_sec - hive.stamp.mtime.tv_sec >= 2)
            return;
    }

    timespec startedAt = Now();
    std::vector<uint8_t> bytes;
    int err = 0;
    if (now.exists && !hive.notAFile && static_cast<uint64_t>(now.size) > kMaxHiveBytes) {
        // Not a hive of ours: no values, and it is kept aside when replaced.
        hive.contents = RegHive();
        hive.stamp = now;
        hive.damaged = true;
        hive.loaded = true;
        hive.loadedAt = startedAt;
        return;
    }
    if (!ReadWholeFile(hive.file, bytes, st, err)) {
        // Missing or unreadable: no values.
        hive.contents = RegHive();
        hive.stamp = Stamp();
        hive.damaged = false;
        // Unreadable but present: look again next time.
        hive.loaded = err == ENOENT;
        hive.loadedAt = startedAt;
        return;
    }
    ++hive.reads;
    hive.damaged = RegHive::Parse(bytes.data(), bytes.size(), hive.contents) > 0;
    hive.stamp = Stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    hive.loaded = true;
    hive.loadedAt = startedAt;
}

bool CRegistryStore::Write(Hive& hive, int& err)
{
    // The damaged file is replaced only once its bytes are kept.
    std::optional<std::filesystem::path> keptAs;
    if (hive.damaged && !(keptAs = KeepAside(hive.file))) {
        err = errno ? errno : EIO;
        return false;
    }
    // Written as it is made, part by part: the file replaces the old one
    // only once it is whole.
    CReplaceFile out;
    if (!out.Open(hive.file.string()) ||
        !hive.contents.Serialize([&out](std::string_view part) { return out.Write(part.data(), part.size()); }) ||
        !out.Commit()) {
        err = out.Error().m_lOsError;
        return false;
    }
    ++m_commits;
    struct stat st {};
    // Under the hive's lock: what is there now is what was written.
    if (::stat(hive.file.c_str(), &st) != 0) {
        err = errno;
        return false;
    }
    hive.stamp = Stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    hive.damaged = false;
    hive.loaded = true;
    hive.loadedAt = Now();
    if (keptAs)
        hive.keptAs = *keptAs;
    return true;
}

std::optional<RegValue> CRegistryStore::QueryValue(HKEY root, std::string_view key, std::string_view name)
{
    std::lock_guard guard(m_mutex);
    Hive* hive = HiveOf(root);
    if (!hive)
        return std::nullopt;
    // What this process wrote last wins over the file until it is committed.
    if (const RegValue* v = hive->pending.Find(key, name))
        return *v;
    Refresh(*hive, false);
    const RegValue* v = hive->contents.Find(key, name);
    if (!v)
        return std::nullopt;
    return *v;
}

bool CRegistryStore::SetValue(HKEY root, std::string_view key, std::string_view name, DWORD type, const void* data,
                              size_t size)
{
    std::lock_guard guard(m_mutex);
    Hive* hive = HiveOf(root);
    if (!hive)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    hive->pending.Set(key, name, RegValue{type, std::vector<uint8_t>(bytes, bytes + size)});
    ScheduleCommit(m_commitDelayMs);
    return true;
}

bool CRegistryStore::Commit() { return CommitWaiting(m_lockWaitMs); }

bool CRegistryStore::CommitWaiting(int lockWaitMs)
{
    CommitFailure failure;
    std::vector<KeptAside> kept;
    bool ok = true;
    {
        std::lock_guard guard(m_mutex);
        m_commitScheduled = false;
        for (Hive* hive : {&m_user, &m_machine}) {
            if (hive->pending.Empty()) {
                hive->lockBusy = false;
                continue;
            }
            const bool written = CommitHive(*hive, lockWaitMs);
            if (!hive->keptAs.empty()) {
                kept.push_back({hive->file, hive->keptAs});
                hive->keptAs.clear();
            }
            if (written)
                continue;
            ok = false;
            if (hive->lockBusy || m_failureTold || failure.error != 0)
                continue;
            failure = {hive->file, hive->lastError, hive->notAFile};
        }
        if (failure.error != 0)
            m_failureTold = true;
    }
    // Told outside the store's lock: a handler may show a box whose loop
    // reads settings.
    CommitFailureHandler handler;
    KeptAsideHandler keptHandler;
    {
        std::lock_guard guard(g_failureHandlerMutex);
        handler = g_failureHandler;
        keptHandler = g_keptAsideHandler;
    }
    for (const KeptAside& k : kept)
        if (keptHandler && m_alive)
            keptHandler(k);
    if (failure.error != 0 && handler && m_alive)
        handler(failure);
    return ok;
}

bool CRegistryStore::CommitHive(Hive& hive, int lockWaitMs)
{
    const bool wasBusy = hive.lockBusy;
    hive.lockBusy = false;
    HiveLock lock(hive.file, lockWaitMs);
    if (!lock.held()) {
        hive.lockBusy = lock.busy();
        hive.lastError = lock.error();
        if (lock.busy() && !wasBusy)
            qWarning("Settings not saved yet: another process holds %s.lock; they are kept in memory and tried "
                     "again.",
                     hive.file.c_str());
        return false;
    }
    // Read what other processes wrote since, so that their values survive ours.
    Refresh(hive, true);
    if (!hive.loaded) {
        // Present but unreadable: never write over what we could not read.
        hive.lastError = hive.notAFile ? ENXIO : EACCES;
        return false;
    }
    // Into what was read, in place: a large hive is not copied. Should the
    // write fail, the values stay pending as well and are merged again.
    for (const auto& [folded, key] : hive.pending.Keys())
        for (const auto& [vfolded, v] : key.values)
            hive.contents.Set(key.path, v.name, v.value);
    int err = 0;
    if (!Write(hive, err)) {
        hive.lastError = err ? err : EIO;
        return false;
    }
    hive.pending = RegHive();
    return true;
}

void CRegistryStore::ScheduleCommit(int delayMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (m_commitScheduled || !app)
        return;
    m_commitScheduled = true;
    ++m_scheduledCommits;
    // Posted, so that it runs once the event that wrote the value is over,
    // then after the delay; a store gone by then is not touched. It runs on
    // the window thread, which never waits for a lock: a busy one is left to
    // a commit scheduled again.
    std::weak_ptr<int> alive = m_alive;
    QMetaObject::invokeMethod(
        app,
        [this, alive, delayMs] {
            if (alive.expired())
                return;
            QTimer::singleShot(delayMs, QCoreApplication::instance(), [this, alive] {
                if (alive.expired())
                    return;
                // Down whatever the commit and its failure handler do.
                struct Done {
                    std::atomic<int>& count;
                    ~Done() { --count; }
                } done{m_scheduledCommits};
                CommitWaiting(0);
                std::lock_guard guard(m_mutex);
                const bool busy = (m_user.lockBusy && !m_user.pending.Empty()) ||
                                  (m_machine.lockBusy && !m_machine.pending.Empty());
                if (busy)
                    ScheduleCommit(std::max(m_commitDelayMs, kBusyRetryMs));
            });
        },
        Qt::QueuedConnection);
}

std::vector<CRegistryStore::BusyLock> CRegistryStore::BusyLocks()
{
    std::vector<BusyLock> busy;
    std::lock_guard guard(m_mutex);
    for (const Hive* hive : {&m_user, &m_machine})
        if (hive->lockBusy && !hive->pending.Empty()) {
            std::filesystem::path lockFile = hive->file.string() + ".lock";
            busy.push_back({lockFile, FindLockHolder(lockFile)});
        }
    return busy;
}

void CRegistryStore::DropUncommitted()
{
    std::lock_guard guard(m_mutex);
    for (Hive* hive : {&m_user, &m_machine}) {
        hive->pending = RegHive();
        hive->lockBusy = false;
    }
}
// ---- the process-wide store -------------------------------------------------

namespace {
std::atomic<CRegistryStore*> g_store{nullptr};
}

CRegistryStore& GetRegistryStore()
{
    if (CRegistryStore* s = g_store.load())
        return *s;
    static CRegistryStore defaultStore(CRegistryStore::DefaultUserFolder(), CRegistryStore::DefaultMachineFolder());
    return defaultStore;
}

void SetRegistryStore(CRegistryStore* store) { g_store.store(store); }
