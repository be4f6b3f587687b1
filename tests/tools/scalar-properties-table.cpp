// Prints Kestrix/core/ScalarPropertiesTable.h: the properties ICU gives every scalar below
// ScalarProperties::tableSize, as runs of equal packed bytes. Run it when ICU's Unicode version or
// the packing changes (ScalarPropertiesTests fails until then):
//   build/test/tests/scalar-properties-table > Kestrix/core/ScalarPropertiesTable.h

#include "Kestrix/core/ScalarProperties.h"

#include <cstdio>
#include <unicode/uchar.h>
#include <vector>

using kestrix::ScalarProperties;

// Walks every scalar below ScalarProperties::tableSize and writes to stdout a C++ header listing
// runs of equal packed property bytes. A new run starts only where a scalar's byte differs from
// the one before it. Each entry therefore holds a run's first scalar and its byte, and any scalar
// takes the byte of the last run starting at or below it. The header also names ICU's Unicode
// major and minor version.
int main()
{
    struct Run {
        uint32_t start;
        uint8_t bits;
    };
    std::vector<Run> runs;
    for (uint32_t scalar = 0; scalar < ScalarProperties::tableSize; ++scalar) {
        const uint8_t bits = ScalarProperties::compute(scalar).packed();
        // The empty check makes scalar 0 open the first run whenever tableSize is above zero, so
        // no scalar is left without a run.
        if (runs.empty() || runs.back().bits != bits) {
            runs.push_back({scalar, bits});
        }
    }
    UVersionInfo version;
    u_getUnicodeVersion(version);
    std::printf(
        "#pragma once\n\n"
        "// Made by tests/tools/scalar-properties-table from Unicode %d.%d (ICU): the packed\n"
        "// ScalarProperties of every scalar below ScalarProperties::tableSize, as the first scalar of\n"
        "// each run of equal properties and their byte. Expanded once into the table; far cheaper than\n"
        "// asking ICU for each scalar in a terminal's first print.\n\n"
        "#include <cstdint>\n\n"
        "namespace kestrix::scalarpropertiestable {\n\n"
        "struct Run {\n"
        "    uint32_t start;\n"
        "    uint8_t bits;\n"
        "};\n\n"
        "inline constexpr Run runs[] = {\n",
        version[0], version[1]);
    // Prints six entries per line, breaking after every sixth entry or after the last one; with 8
    // runs, entries 0–5 fill one line and 6–7 end the next.
    for (size_t i = 0; i < runs.size(); ++i) {
        std::printf("%s{0x%05X, 0x%02X},%s", i % 6 == 0 ? "    " : " ", runs[i].start, runs[i].bits,
                    i % 6 == 5 || i + 1 == runs.size() ? "\n" : "");
    }
    std::printf("};\n\n} // namespace kestrix::scalarpropertiestable\n");
    return 0;
}
