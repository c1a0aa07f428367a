/*
 * Reads a 64-bit little-endian ELF file into memory, finds its dynamic symbol table through the
 * section headers, and decodes the entries into plain records. A second step reduces those records
 * to a sorted list of the names the module exports. An unreadable or malformed file gives nullopt,
 * which stays distinct from an empty symbol list.
 */
#include "elf_dynamic_symbols.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string_view>

namespace ShellModuleTest {
namespace {

// Copies with memcpy because a file offset need not be aligned for Record. The offset is compared
// first so that the unsigned subtraction cannot wrap: with 100 bytes and offset 90, 10 bytes
// remain, too few for a 64-byte section header, so the result is nullopt.
template <class Record>
std::optional<Record> ReadRecord(const std::string& bytes, uint64_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(Record)) return std::nullopt;
    Record record;
    std::memcpy(&record, bytes.data() + offset, sizeof(Record));
    return record;
}

std::optional<std::string> ReadFile(const std::string& path) {
    // Opening at the end makes tellg() return the file size; the seek back to 0 must come before
    // the read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::vector<DynamicSymbol>> ReadDynamicSymbols(const std::string& path) {
    const std::optional<std::string> bytes = ReadFile(path);
    if (!bytes) return std::nullopt;
    const auto header = ReadRecord<Elf64_Ehdr>(*bytes, 0);
    // Records are copied without byte swapping and section() steps by sizeof(Elf64_Shdr), so
    // class, byte order and entry size must all match.
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_ident[EI_DATA] != ELFDATA2LSB || header->e_shentsize != sizeof(Elf64_Shdr)) {
        return std::nullopt;
    }

    auto section = [&](uint64_t index) {
        return ReadRecord<Elf64_Shdr>(*bytes, header->e_shoff + index * sizeof(Elf64_Shdr));
    };
    for (uint64_t index = 0; index < header->e_shnum; ++index) {
        const auto symbols = section(index);
        if (!symbols) return std::nullopt;
        if (symbols->sh_type != SHT_DYNSYM || symbols->sh_entsize != sizeof(Elf64_Sym)) continue;
        // For a symbol table, sh_link is the index of the string table that holds its names.
        const auto names = section(symbols->sh_link);
        if (!names || names->sh_offset > bytes->size() || bytes->size() - names->sh_offset < names->sh_size) {
            return std::nullopt;
        }
        const std::string_view name_table(bytes->data() + names->sh_offset, names->sh_size);

        std::vector<DynamicSymbol> result;
        // Entry 0 is the reserved null symbol.
        for (uint64_t entry = 1; entry < symbols->sh_size / sizeof(Elf64_Sym); ++entry) {
            const auto symbol = ReadRecord<Elf64_Sym>(*bytes, symbols->sh_offset + entry * sizeof(Elf64_Sym));
            if (!symbol || symbol->st_name >= name_table.size()) return std::nullopt;
            const std::string_view rest = name_table.substr(symbol->st_name);
            DynamicSymbol out;
            // Names are NUL-terminated: in "\0foo\0bar\0", st_name 5 yields "bar".
            out.name = std::string(rest.substr(0, rest.find('\0')));
            out.binding = ELF64_ST_BIND(symbol->st_info);
            out.type = ELF64_ST_TYPE(symbol->st_info);
            out.visibility = ELF64_ST_VISIBILITY(symbol->st_other);
            out.defined = symbol->st_shndx != SHN_UNDEF;
            result.push_back(std::move(out));
        }
        return result;
    }
    return std::nullopt;
}

std::vector<std::string> ExportedNames(const std::vector<DynamicSymbol>& symbols) {
    static constexpr std::array<std::string_view, 5> kToolchainSymbols = {"_init", "_fini", "_edata", "_end",
                                                                          "__bss_start"};
    std::vector<std::string> names;
    for (const DynamicSymbol& symbol : symbols) {
        // Weak symbols count as exports along with global ones; undefined entries are imports.
        if (!symbol.defined || symbol.binding == STB_LOCAL) continue;
        if (symbol.visibility == STV_HIDDEN || symbol.visibility == STV_INTERNAL) continue;
        if (std::find(kToolchainSymbols.begin(), kToolchainSymbols.end(), symbol.name) != kToolchainSymbols.end()) {
            continue;
        }
        names.push_back(symbol.name);
    }
    // Sorting makes the result independent of symbol table order; duplicates are kept.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ShellModuleTest
