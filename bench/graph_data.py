"""The graph of the query benchmarks, shared by the scripts that load it:
persons with a name, an age and a city, and random KNOWS edges without
self-loops. Imports nothing of the engines, so that a child process that
measures one engine's memory carries no other."""

import random

CITIES = ["city-%d" % i for i in range(50)]


def make_data(persons, edges, seed=7):
    rng = random.Random(seed)
    people = [("person-%d" % i, rng.randrange(18, 90), rng.choice(CITIES))
              for i in range(persons)]
    pairs = []
    while len(pairs) < edges:
        s, d = rng.randrange(persons), rng.randrange(persons)
        if s != d:
            pairs.append((s, d))
    return people, pairs
