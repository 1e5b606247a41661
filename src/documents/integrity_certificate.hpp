#pragma once
// The one-page certificate of a sealed year: the verdict of the seal's
// verification, the company, the seal's facts and its fingerprint.
#include "documents/csv_writer.hpp"
#include "documents/document_context.hpp"
#include "domain/integrity.hpp"

namespace ledrino::documents {

// `check` is the verification of the year's seal.
void write_integrity_certificate(int year, const domain::ClosureCheck& check,
                                 const DocumentContext& ctx, const ByteSink& sink);

}  // namespace ledrino::documents
