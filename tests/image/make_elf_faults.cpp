// Writes the committed ELF fault fixtures into the directory given:
//   build/release/tests/make_elf_faults tests/image/elf
// elf_reader_test checks that the committed files are what this writes.

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/elf_builder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_elf_faults <directory>\n", stderr);
        return 2;
    }
    for (const ElfFixture& fixture : elf_fault_fixtures()) {
        std::ofstream file(std::string(argv[1]) + "/" + fixture.file_name, std::ios::binary);
        file << fixture.bytes;
        if (!file) {
            std::fprintf(stderr, "could not write %s\n", fixture.file_name);
            return 1;
        }
    }
    return 0;
}
