// The routine tables of the trace disassemblers, built at compile time from lists of rows: each
// slot holds its sub-table's dispatcher, a routine rendering its own row, or the bad-op routine.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "Utilities/Dependencies.h"

namespace TraceRows
{

template <typename Row> struct Slot {
    u32 index;
    Row row;
};

// The slots over a copy of rows, so that runs and single slots combine.
template <typename Row, size_t N, size_t M>
constexpr std::array<Row, N> withSlots(std::array<Row, N> rows, const Slot<Row> (&slots)[M])
{
    for (const Slot<Row>& s : slots)
        rows[s.index] = s.row;
    return rows;
}
template <size_t N, typename Row, size_t M> constexpr std::array<Row, N> rowsOf(const Slot<Row> (&slots)[M])
{
    return withSlots(std::array<Row, N>{}, slots);
}

// Row needs isDispatch(), dispatch and mnemonic; Own<Rows, I>::run renders row I.
template <typename Fn, const auto& Rows, template <const auto&, size_t> class Own, Fn* Bad, size_t... I>
constexpr std::array<Fn*, sizeof...(I)> routinesOf(std::index_sequence<I...>)
{
    return {{(Rows[I].isDispatch() ? Rows[I].dispatch : Rows[I].mnemonic ? &Own<Rows, I>::run : Bad)...}};
}
template <typename Fn, const auto& Rows, template <const auto&, size_t> class Own, Fn* Bad>
constexpr std::array<Fn*, std::tuple_size_v<std::decay_t<decltype(Rows)>>> routinesOf()
{
    return routinesOf<Fn, Rows, Own, Bad>(
        std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(Rows)>>>());
}

} // namespace TraceRows
