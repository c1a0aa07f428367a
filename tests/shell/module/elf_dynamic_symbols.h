#pragma once

// Reads the dynamic symbol table (.dynsym) of a 64-bit little-endian ELF
// shared library: the symbols a program that loads it can see.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ShellModuleTest {

struct DynamicSymbol {
    std::string name;
    uint8_t binding = 0;     // STB_LOCAL, STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE
    uint8_t type = 0;        // STT_FUNC, STT_OBJECT, ...
    uint8_t visibility = 0;  // STV_DEFAULT, STV_PROTECTED, ...
    bool defined = false;    // the library itself provides it (not an import)
};

// Every entry of .dynsym but the null entry; nothing when the file is not a
// readable 64-bit ELF file with a dynamic symbol table.
std::optional<std::vector<DynamicSymbol>> ReadDynamicSymbols(const std::string& path);

// The names a loader can bind to: defined, not local, not hidden or
// internal, minus the symbols the toolchain adds to every shared library
// (_init, _fini, _edata, _end, __bss_start).
std::vector<std::string> ExportedNames(const std::vector<DynamicSymbol>& symbols);

}  // namespace ShellModuleTest
