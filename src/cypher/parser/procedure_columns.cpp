// The catalogue of built-in procedure columns.
#include "cypher/parser/procedure_columns.h"

#include <array>

namespace dadavid::cypher {
namespace {

using T = ProcColumnType;

// These arrays are shared between procedures: changing this one changes the columns of all five
// entries that use it.
constexpr ProcColumnSpec kScore[] = {{"nodeId", T::Integer}, {"score", T::Float}};
constexpr ProcColumnSpec kCommunity[] = {{"nodeId", T::Integer}, {"communityId", T::Integer}};
constexpr ProcColumnSpec kComponent[] = {{"nodeId", T::Integer}, {"componentId", T::Integer}};
constexpr ProcColumnSpec kWeightedPath[] = {
    {"index", T::Integer}, {"nodeId", T::Integer}, {"totalWeight", T::Float}};
constexpr ProcColumnSpec kPath[] = {{"index", T::Integer}, {"nodeId", T::Integer}};
constexpr ProcColumnSpec kCount[] = {{"count", T::Integer}};
constexpr ProcColumnSpec kRankedCommunity[] = {
    {"communityId", T::Integer}, {"nodeId", T::Integer}, {"rank", T::Integer}};
constexpr ProcColumnSpec kDistance[] = {{"nodeId", T::Integer}, {"distance", T::Float}};

// Both members are views that own nothing, so the names and column arrays they refer to must have
// static storage.
struct Entry {
  std::string_view name;
  std::span<const ProcColumnSpec> columns;
};

// The size is written out and must match the rows. Extra rows don't compile, but missing ones
// would leave blank entries that match an empty name. Procedures with the same output point at the
// same array, as wcc and connectedComponents do.
constexpr std::array<Entry, 15> kCatalogue{{
    {"dadavid.pageRank", kScore},
    {"dadavid.harmonic", kScore},
    {"dadavid.betweenness", kScore},
    {"dadavid.degree", kScore},
    {"dadavid.labelPropagation", kCommunity},
    {"dadavid.connectedComponents", kComponent},
    {"dadavid.wcc", kComponent},
    {"dadavid.stronglyConnectedComponents", kComponent},
    {"dadavid.scc", kComponent},
    {"dadavid.dijkstra", kWeightedPath},
    {"dadavid.shortestPath", kPath},
    {"dadavid.triangleCount", kCount},
    {"dadavid.communities", kRankedCommunity},
    {"dadavid.retrieve.vector", kDistance},
    {"dadavid.retrieve.hybrid", kScore},
}};

}  // namespace

// The returned span refers to the static arrays above, so callers may keep it without copying.
std::optional<std::span<const ProcColumnSpec>> builtin_procedure_columns(std::string_view name) {
  for (const Entry& e : kCatalogue)
    if (e.name == name) return e.columns;
  // No value means an unknown name, which stays distinct from a procedure with an empty column
  // list.
  return std::nullopt;
}

}  // namespace dadavid::cypher
