#include "batch/bulk_row_outcome.h"

namespace QuarloCore {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

const BulkPublishedLocation* BulkRowOutcome::location() const {
    return std::visit(Overloaded{[](const Published& c) { return &c.location; },
                                 [](const Replaced& c) { return &c.location; },
                                 [](const Skipped& c) { return &c.location; },
                                 [](const Failed&) -> const BulkPublishedLocation* { return nullptr; }},
                      value);
}

BulkRowStatus BulkRowOutcome::rowStatus() const {
    return std::visit(Overloaded{[](const Published& c) { return BulkRowStatus::published(c.location); },
                                 [](const Replaced& c) { return BulkRowStatus::replaced(c.location, c.problem); },
                                 [](const Skipped& c) { return BulkRowStatus::skipped(c.location); },
                                 [](const Failed& c) { return BulkRowStatus::failed(c.message); }},
                      value);
}

void BulkRowCounts::record(const BulkRowOutcome& outcome) {
    --left;
    std::visit(Overloaded{[this](const BulkRowOutcome::Published&) { ++published; },
                          [this](const BulkRowOutcome::Replaced&) { ++replaced; },
                          [this](const BulkRowOutcome::Skipped&) { ++skipped; },
                          [this](const BulkRowOutcome::Failed&) { ++failed; }},
               outcome.value);
}

} // namespace QuarloCore
