"""Quickstart: open a database in a temporary directory, add two labelled
nodes and an edge between them, read everything back and print it, query
the graph with Cypher (with parameters) and show a query's plan, then search
it by text and by vector and call a graph procedure: what the README shows.

`make demo` installs the module and runs it; after `pip install .` from the
repository root it also runs on its own:

    python examples/quickstart.py
"""

import json
import tempfile

import dadavid


def main():
    with tempfile.TemporaryDirectory() as tmp:
        db = dadavid.DadavID(tmp + "/graph")
        print("dadavid", dadavid.__version__)

        alice = db.add_node(["Person", "Engineer"], json.dumps({"name": "Alice", "age": 34}))
        bob = db.add_node("Person", json.dumps({"name": "Bob", "age": 29}))
        knows = db.add_edge(alice, bob, "KNOWS", json.dumps({"since": 2019, "weight": 0.75}))

        for node in (alice, bob):
            print(f"node {node}: labels={db.node_labels(node)} props={db.get_node(node)}")
        print(f"edge {knows}: {db.get_edge(knows)}")

        # A batch of nodes is written in one transaction.
        team = db.add_nodes([("Person", json.dumps({"name": n})) for n in ("Carol", "Dan")])
        db.add_edges([(alice, member, "MENTORS", "{}") for member in team])
        print(f"batch nodes {team}: {[json.loads(db.get_node(n))['name'] for n in team]}")

        # Cypher: parameters travel as a JSON object text, results come back as
        # {"columns": [...], "records": [{"values": [...]}], "statement_count": n}.
        db.query("CREATE (:Person {name: $name, age: $age})", json.dumps({"name": "Erin", "age": 41}))
        friends = json.loads(db.query(
            "MATCH (a:Person)-[k:KNOWS]->(b:Person) WHERE a.name = $name "
            "RETURN b.name AS friend, k.since AS since",
            json.dumps({"name": "Alice"}),
        ))
        print("columns", friends["columns"], "rows", [r["values"] for r in friends["records"]])
        over_30 = json.loads(db.query("MATCH (p:Person) WHERE p.age > $min RETURN p.name AS name",
                                      json.dumps({"min": 30})))
        print("over 30:", sorted(r["values"][0] for r in over_30["records"]))
        try:
            db.query("RETURN 1 / 0 AS boom")
        except RuntimeError as e:
            print("error:", e)

        # The optimized plan, one operator per line; nothing is executed.
        print(db.explain("MATCH (p:Person)-[:MENTORS]->(m) WHERE p.age > 30 RETURN m.name"), end="")

        # Full-text search over an indexed property, and nearest neighbours
        # of a vector; both answer with JSON arrays of node ids.
        db.create_text_index("Person", "name")
        print("text 'alice':", json.loads(db.text_search("alice")))
        for node, vector in ((alice, [0.1, 0.9, 0.0]), (bob, [0.8, 0.2, 0.1])):
            db.upsert_vector(node, vector)
        print("nearest to [0.1, 0.8, 0.0]:", json.loads(db.vector_search([0.1, 0.8, 0.0], 1)))

        # A built-in procedure: PageRank over the whole graph.
        ranks = json.loads(db.query(
            "CALL dadavid.pageRank() YIELD nodeId, score "
            "RETURN nodeId, round(score, 3) AS score ORDER BY score DESC, nodeId"))
        print("pageRank:", [tuple(r["values"]) for r in ranks["records"]])

        # Release the handle before the directory goes away.
        del db


if __name__ == "__main__":
    main()
