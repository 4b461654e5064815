// inih_get FILE SECTION KEY - prints the value of KEY in SECTION, read with inih's
// ini_parse: the peer our whole-process profile read is compared with.  Names match
// without regard to case and the first match counts, as the profile functions do.
// Exit status: 0 found, 1 missing or unreadable, 2 wrong usage.
#include <ini.h>
#include <strings.h>

#include <cstdio>
#include <string>

namespace {

struct Lookup {
    const char* section;
    const char* key;
    std::string value;
    bool found = false;
};

int OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto* lookup = static_cast<Lookup*>(user);
    if (!lookup->found && strcasecmp(section, lookup->section) == 0 &&
        strcasecmp(name, lookup->key) == 0) {
        lookup->value = value;
        lookup->found = true;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: inih_get FILE SECTION KEY\n");
        return 2;
    }
    Lookup lookup{argv[2], argv[3], {}};
    if (ini_parse(argv[1], OnEntry, &lookup) < 0 || !lookup.found) return 1;
    std::puts(lookup.value.c_str());
    return 0;
}
