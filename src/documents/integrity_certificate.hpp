#pragma once
// The one-page certificate of a sealed year: the verdict of the seal's
// verification, the company, the seal's facts and its fingerprint.
#include <cstdint>
#include <optional>
#include <string>

#include "documents/csv_writer.hpp"
#include "documents/document_context.hpp"

namespace ledrino::documents {

struct SealFacts {
    int year = 0;
    bool ok = false;
    std::string seal;
    std::string sealed_at;
    std::optional<std::string> sealed_by;
    std::int64_t entry_count = 0;
    bool chain_ok = false;
    std::optional<std::int64_t> chain_broken_at;
    bool tb_match = false;
};

void write_integrity_certificate(const SealFacts& facts, const DocumentContext& ctx,
                                 const ByteSink& sink);

}  // namespace ledrino::documents
