"""The generated graphs of the benchmarks, shared by every script that
loads them. Imports nothing of the engines, so that a child process that
measures one engine's memory carries no other.

- The social graph: persons with a name, an age, a city (one of them
  "Berlin"), an id (their position, which is also the node id a fresh
  database gives them) and a score, and random KNOWS edges without
  self-loops.
- The dependency graph: a DAG of packages where a few low-numbered ones are
  depended on by many (high fan-in) and every other edge points a short way
  down the numbering, so the highest-numbered packages have deep trees.
"""

import json
import random

CITIES = ["Berlin"] + ["city-%d" % i for i in range(49)]


def make_data(persons, edges, seed=7):
    """(people, pairs): people as (name, age, city, id, score) tuples in id
    order, pairs as (source position, target position)."""
    rng = random.Random(seed)
    people = [("person-%d" % i, rng.randrange(18, 90), rng.choice(CITIES), i,
               round(rng.random() * 100, 3))
              for i in range(persons)]
    pairs = []
    while len(pairs) < edges:
        s, d = rng.randrange(persons), rng.randrange(persons)
        if s != d:
            pairs.append((s, d))
    return people, pairs


def person_nodes(people):
    """The persons as (label, properties JSON) items for `add_nodes`."""
    return [("Person", json.dumps({"name": n, "age": a, "city": c, "id": i, "score": sc}))
            for n, a, c, i, sc in people]


def load_social(db, people, pairs, batch=100_000):
    """Loads the social graph into an open dadavid handle through `add_nodes`
    and `add_edges` in batches; returns the persons' node ids."""
    nodes = person_nodes(people)
    ids = []
    for b in batches(nodes, batch):
        ids += db.add_nodes(b)
    for b in batches([(ids[s], ids[d], "KNOWS", "{}") for s, d in pairs], batch):
        db.add_edges(b)
    return ids


def make_dag(packages, deps, seed=11, hubs=20):
    """Sorted distinct (source, target) pairs with target < source: 30% of
    the edges point at one of the first `hubs` packages, the rest at one of
    the 50 packages just below their source."""
    rng = random.Random(seed)
    hub_ids = list(range(min(hubs, packages)))
    edges = set()
    while len(edges) < deps:
        src = rng.randrange(1, packages)
        if rng.random() < 0.3:
            dst = rng.choice(hub_ids)
        else:
            dst = rng.randrange(max(0, src - 50), src)
        if dst < src:
            edges.add((src, dst))
    return sorted(edges)


def batches(seq, size):
    for i in range(0, len(seq), size):
        yield seq[i:i + size]
