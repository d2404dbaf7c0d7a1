// The TriangleCount leaf: the number of directed three-cycles
// (a)-[r1]->(b)-[r2]->(c)-[r3]->(a) with the given side types and corner
// labels, counted on the adjacency snapshot without making a row of the
// pattern; one row holding the count. An unknown type counts 0. With an
// anchor seek only the cycles through the nodes it finds count, walked
// from those nodes alone.
#include "core/algo/triangles.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/count_support.h"
#include "cypher/exec/row/leaf.h"

namespace dadavid::cypher {

LeafRows eval_triangle_count(const LogicalPlan::TriangleCount& op, const PullContext& ctx) {
  core::TriangleSpec spec;
  spec.type1 = op.rel_types[0];
  spec.type2 = op.rel_types[1];
  spec.type3 = op.rel_types[2];
  spec.label_a = op.labels[0];
  spec.label_b = op.labels[1];
  spec.label_c = op.labels[2];
  uint64_t count = 0;
  if (op.anchor_leaf) {
    const std::vector<uint64_t> anchors = DADAVID_TRY(eval_node_leaf(*op.anchor_leaf, ctx));
    count = DADAVID_TRY(core_text(core::count_anchored_triangles(ctx.graph, spec, anchors)));
  } else {
    count = DADAVID_TRY(core_text(core::count_triangles(ctx.graph, spec)));
  }
  return count_row(op.output, count, ctx);
}

}  // namespace dadavid::cypher
