// Installing and upgrading C:\KLW.
#include "install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "lzexpand/szdd.h"
#include "sha256.h"

namespace klw {

namespace {

struct Entry {
    std::string hash;
    std::optional<Identity> shipped, installed;
};

struct Record {
    std::string version;
    std::map<std::string, Entry> files;
};

std::string IdentityText(const std::optional<Identity>& id) {
    if (!id) return "-";
    char text[128];
    std::snprintf(text, sizeof text, "%ju:%ju:%jd:%lld:%lld", uintmax_t(id->dev),
                  uintmax_t(id->ino), intmax_t(id->size), id->mtimeNs, id->ctimeNs);
    return text;
}

std::optional<Identity> ParseIdentity(const std::string& text) {
    uintmax_t dev = 0, ino = 0;
    intmax_t size = 0;
    long long mtime = 0, ctime = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%ju:%ju:%jd:%lld:%lld%c", &dev, &ino, &size, &mtime, &ctime,
                    &end) != 5)
        return std::nullopt;
    return Identity{dev_t(dev), ino_t(ino), off_t(size), mtime, ctime};
}

// The blank-separated words of a line, as many as fit in `words`; how many there were.
size_t SplitWords(std::string_view line, std::string_view* words, size_t most) {
    constexpr std::string_view kBlanks = " \t\r\v\f";
    size_t count = 0;
    for (size_t at = line.find_first_not_of(kBlanks); at != std::string_view::npos;
         at = line.find_first_not_of(kBlanks, at)) {
        const size_t end = std::min(line.find_first_of(kBlanks, at), line.size());
        if (count < most) words[count] = line.substr(at, end - at);
        ++count;
        at = end;
    }
    return count;
}

// Lines this launcher does not know are skipped, and so are ours by launchers before it:
// an identity line's first blank is not where a hash line has it.  Split by hand, not
// through a stream, so that a start does not build the C++ locale.
std::optional<Record> ParseRecord(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    Record record;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("version ")) {
            record.version = std::string(line.substr(8));
            continue;
        }
        if (line.starts_with("identity ")) {
            std::string_view words[3];
            if (SplitWords(line.substr(9), words, 3) < 3) continue;
            auto found = record.files.find(std::string(words[0]));
            if (found == record.files.end()) continue;
            found->second.shipped = ParseIdentity(std::string(words[1]));
            found->second.installed = ParseIdentity(std::string(words[2]));
            continue;
        }
        size_t blank = line.find(' ');
        if (blank != 64) continue;
        size_t name = line.find_first_not_of(' ', blank);
        if (name == std::string_view::npos) continue;
        record.files[std::string(line.substr(name))].hash = std::string(line.substr(0, 64));
    }
    return record;
}

std::string RecordText(const Record& record) {
    std::string text =
        "# What klw installed here: the SHA-256 of each file as it was shipped, and the\n"
        "# identities (device:inode:size:mtime:ctime) of the shipped file and of the copy here.\n"
        "# It tells an upgrade from a first installation, and a word list you edited from ours.\n"
        "version " +
        record.version + "\n";
    for (const auto& [name, entry] : record.files) text += entry.hash + "  " + name + "\n";
    for (const auto& [name, entry] : record.files)
        if (entry.shipped)
            text += "identity " + name + " " + IdentityText(entry.shipped) + " " +
                    IdentityText(entry.installed) + "\n";
    return text;
}

std::optional<std::string> Expand(const std::string& compressed) {
    size_t at = 0;
    std::string out;
    win31::lz::Streams io;
    io.read = [&](std::span<uint8_t> buf) -> ptrdiff_t {
        size_t n = std::min(buf.size(), compressed.size() - at);
        std::memcpy(buf.data(), compressed.data() + at, n);
        at += n;
        return ptrdiff_t(n);
    };
    io.write = [&](std::span<const uint8_t> buf) {
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size());
        return true;
    };
    if (win31::lz::ExpandOrCopy(io).status != win31::lz::CopyStatus::Ok) return std::nullopt;
    return out;
}

std::optional<Identity> IdentityIn(const Folder& where, const std::string& name) {
    auto info = where.Stat(name);
    if (!info) return std::nullopt;
    return IdentityOf(*info);
}

struct Pending {
    win31::host::Replacement file;
    const Folder* where;
    std::string name;
    mode_t mode;
};

struct Installer {
    const Folder& program;
    const Folder& system;
    const std::optional<Record>& old;
    InstallOutcome outcome;
    Record record;
    std::vector<Pending> pending;
    std::map<std::string, std::string> expanded;  // the library's, once made

    bool Fail(const std::string& what, const Folder& where, const std::string& name) {
        outcome.errorNumber = errno;
        outcome.error = what + " " + where.path() + "/" + name + ": " +
                        (errno == EEXIST ? std::string("something that is not a file is in the way")
                                         : std::string(std::strerror(errno)));
        return false;
    }

    // Written now beside its name; flushed and put in place by Commit.
    bool Put(const Folder& where, const std::string& name, std::string_view data, mode_t mode) {
        auto file = win31::host::Replacement::Begin(where.fd(), name, mode);
        if (!file) return Fail("cannot install", where, name);
        if (!win31::host::WriteAll(file->Fd(), data)) return Fail("cannot install", where, name);
        pending.push_back({std::move(*file), &where, name, mode});
        return true;
    }

    // The replacement keeps the mode and owner of the file it replaces, so that file is
    // given the mode ours must have first.  One we cannot change, or one that belongs to
    // neither us nor the folder's owner (another user's, planted), goes first: a program of
    // ours must never take its write bits or its owner.
    static void GiveMode(const Folder& where, const std::string& name, mode_t mode) {
        auto info = where.Stat(name);
        if (!info || !S_ISREG(info->st_mode)) return;
        struct stat folder {};
        const bool strange = ::fstat(where.fd(), &folder) != 0 ||
                             (info->st_uid != ::geteuid() && info->st_uid != folder.st_uid);
        if (!strange && (info->st_mode & 07777) == mode) return;
        win31::host::UniqueFd old = win31::host::OpenRegular(where.fd(), name);
        if (strange || !old || ::fchmod(old.Get(), mode) != 0)
            win31::host::RemoveFile(where.fd(), name);
    }

    bool Commit() {
        for (auto& p : pending) {
            GiveMode(*p.where, p.name, p.mode);
            if (!p.file.Commit()) return Fail("cannot install", *p.where, p.name);
            outcome.wrote = true;
        }
        pending.clear();
        return true;
    }

    const Entry* Known(const std::string& name) const {
        if (!old) return nullptr;
        auto found = old->files.find(name);
        return found == old->files.end() ? nullptr : &found->second;
    }

    // The hash of the shipped file (the library's expanded): the record's while the shipped
    // file is the one recorded, else worked out.
    std::optional<std::string> ShippedHash(const ShippedFile& file) {
        const Entry* known = Known(file.name);
        if (known && known->shipped && *known->shipped == file.identity && !known->hash.empty())
            return known->hash;
        if (file.name == kLibraryName) {
            const std::string* lib = Expanded(file);
            if (!lib) return std::nullopt;
            return Sha256Hex(*lib);
        }
        const std::string* data = file.Data();
        if (!data) return std::nullopt;
        return Sha256Hex(*data);
    }

    const std::string* Expanded(const ShippedFile& file) {
        if (auto found = expanded.find(file.name); found != expanded.end()) return &found->second;
        const std::string* data = file.Data();
        if (!data) return nullptr;
        auto lib = Expand(*data);
        if (!lib) {
            outcome.error = "the shipped " + file.name + " is damaged";
            return nullptr;
        }
        return &(expanded[file.name] = std::move(*lib));
    }

    // Where the installed copy of a file lies: the library in the system directory once it
    // is there, everything else in C:\KLW.
    std::optional<Identity> InstalledIdentity(const std::string& name) const {
        if (name == kLibraryName)
            if (auto installed = IdentityIn(system, name)) return installed;
        return IdentityIn(program, name);
    }

    bool Unchanged(const ShippedFile& file) const {
        const Entry* known = Known(file.name);
        return known && known->shipped && *known->shipped == file.identity &&
               known->installed == InstalledIdentity(file.name);
    }

    // A shipped file that cannot be read: the program is the installation, so without it
    // nothing is done; the library is skipped, with a line saying why.
    bool Unreadable(const ShippedFile& file) {
        if (!file.refusal.empty()) {
            outcome.notices.push_back("klw: not installing " + file.path + ": " + file.refusal);
            if (file.name != "klw.exe") {
                if (const Entry* known = Known(file.name)) record.files[file.name] = *known;
                return true;
            }
            outcome.error = "cannot install " + program.path() + "/klw.exe";
            return false;
        }
        if (outcome.error.empty()) outcome.error = "cannot read " + file.path;
        return false;
    }

    bool Library(const ShippedFile& file) {
        auto hash = ShippedHash(file);
        if (!hash) return Unreadable(file);
        record.files[file.name].hash = *hash;
        if (!old) {
            auto info = program.Stat(file.name);
            if (info && info->st_size == file.identity.size && file.Data() &&
                program.Read(file.name) == *file.Data())
                return true;
            if (!file.Data()) return Unreadable(file);
            return Put(program, file.name, *file.Data(), 0644);
        }
        if (auto info = system.Stat(file.name)) {
            if (!S_ISREG(info->st_mode)) return true;  // not a file we could replace: leave it
            auto installed = system.Read(file.name);
            if (!installed) return true;
            const std::string have = Sha256Hex(*installed);
            const Entry* shipped = Known(file.name);
            // Anything but the library an earlier installation shipped may be newer than
            // ours, or someone's own: it stays.
            if (have == *hash || !shipped || shipped->hash != have) return true;
        }
        const std::string* lib = Expanded(file);
        if (!lib) return false;
        return Put(system, file.name, *lib, 0644);
    }

    bool Words(const ShippedFile& file) {
        const std::string* data = file.Data();
        if (!data) return Unreadable(file);
        const std::string hash = *ShippedHash(file);
        record.files[file.name].hash = hash;
        auto current = program.Read(file.name);
        if (!current) return Put(program, file.name, *data, 0644);
        if (*current == *data) return true;
        const std::string have = Sha256Hex(*current);
        const Entry* known = Known(file.name);
        if (known && known->hash == have) return Put(program, file.name, *data, 0644);
        if (known && known->hash == hash) return true;  // only the user changed it
        const std::string beside = file.name + ".new";
        if (program.Read(beside) != *data && !Put(program, beside, *data, 0644)) return false;
        outcome.notices.push_back("klw: kept your own " + program.path() + "/" + file.name +
                                  "; the word list of this version is beside it as " + beside);
        return true;
    }

    bool Other(const ShippedFile& file) {
        const std::string* data = file.Data();
        if (!data) return Unreadable(file);
        auto hash = ShippedHash(file);
        record.files[file.name].hash = *hash;
        auto info = program.Stat(file.name);
        if (info && S_ISREG(info->st_mode) && info->st_size == off_t(data->size()) &&
            program.Read(file.name) == *data) {
            // The same bytes under another identity: its mode and owner are still ours
            // to see to (a copy that must go is put back below).
            GiveMode(program, file.name, file.name == "klw.exe" ? 0755 : 0644);
            if (program.Stat(file.name)) return true;
        }
        return Put(program, file.name, *data, file.name == "klw.exe" ? 0755 : 0644);
    }
};

}  // namespace

InstallOutcome InstallProgram(const Folder& program, const Folder& system,
                              const std::vector<ShippedFile>& files) {
    const std::optional<Record> old = ParseRecord(program.Read(kRecordName));
    Installer in{program, system, old, {}, {}, {}, {}};
    in.outcome.fresh = !old;
    std::vector<const ShippedFile*> looked;  // at in full: their identities are taken anew
    for (const auto& file : files) {
        if (in.Unchanged(file)) {
            in.record.files[file.name] = *in.Known(file.name);
            continue;
        }
        looked.push_back(&file);
        bool ok = file.name == kLibraryName ? in.Library(file)
                  : file.name == kWordsName ? in.Words(file)
                                            : in.Other(file);
        if (!ok) return in.outcome;
    }
    if (!in.Commit()) return in.outcome;
    // The identities of what is in place now, the record last: an installation cut short
    // leaves identities that no longer match, and its files are looked at again.
    for (const ShippedFile* file : looked) {
        auto entry = in.record.files.find(file->name);
        if (entry == in.record.files.end()) continue;
        if (!file->refusal.empty()) continue;  // kept as the record had it
        entry->second.shipped = file->identity;
        entry->second.installed = in.InstalledIdentity(file->name);
    }
    in.record.version = WIN31_VERSION;
    if (!old || RecordText(*old) != RecordText(in.record)) {
        if (!in.Put(program, kRecordName, RecordText(in.record), 0644) || !in.Commit())
            return in.outcome;
    }
    in.outcome.ok = true;
    return in.outcome;
}

std::optional<std::string> RecordedVersion(const Folder& program) {
    auto record = ParseRecord(program.Read(kRecordName));
    if (!record || record->version.empty()) return std::nullopt;
    return record->version;
}

bool OlderVersion(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        unsigned long long x = 0, y = 0;
        while (i < a.size() && a[i] >= '0' && a[i] <= '9') x = x * 10 + unsigned(a[i++] - '0');
        while (j < b.size() && b[j] >= '0' && b[j] <= '9') y = y * 10 + unsigned(b[j++] - '0');
        if (x != y) return x < y;
        // Past the separator, or past a part that is not a number, which compares equal.
        while (i < a.size() && (a[i] < '0' || a[i] > '9')) ++i;
        while (j < b.size() && (b[j] < '0' || b[j] > '9')) ++j;
    }
    return false;
}

}  // namespace klw
