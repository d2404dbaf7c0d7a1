"""The user documentation stays true: docs/python-api.md names every method
of `DadavID` with the signature the module reports, the installed type stub
has the module's methods and arguments, docs/procedures.md gives the
columns each procedure yields, and the Python examples of the README and of
docs/ run as written.

A fenced block tagged `python` runs; one tagged `python no-run` is shown but
not run. The blocks of one file run in order in one namespace (a later
block uses the `db` of an earlier one), in a temporary working directory."""

import ast
import gc
import inspect
import json
import pathlib
import re

import pytest

import dadavid

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
DOCUMENTS = [ROOT / "README.md", *sorted(DOCS.glob("*.md"))]


def public_methods():
    return sorted(name for name in vars(dadavid.DadavID) if not name.startswith("_"))


def text_signature(obj):
    """The parameter list the module reports, without `$self`."""
    sig = obj.__text_signature__
    assert sig, f"{obj!r} reports no signature"
    return re.sub(r"^\(\$self,?\s*", "(", sig)


def heading_signatures(path):
    """`### \\`name(params)\\`` headings: name -> "(params)"."""
    out = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        m = re.fullmatch(r"### `([A-Za-z_]\w*)(\(.*\))`", line)
        if m:
            assert m.group(1) not in out, f"{m.group(1)} has two headings"
            out[m.group(1)] = m.group(2)
    return out


def test_api_document_gives_every_method_with_its_signature():
    documented = heading_signatures(DOCS / "python-api.md")
    constructor = documented.pop("DadavID", None)
    assert constructor == text_signature(dadavid.DadavID)
    assert sorted(documented) == public_methods()
    for name, params in documented.items():
        method = inspect.getattr_static(dadavid.DadavID, name)
        if isinstance(method, staticmethod):
            method = method.__func__
        assert params == text_signature(method), name
        # The docstring is the signature line and the method's own text.
        assert method.__doc__ and method.__doc__.strip(), name


def stub_functions():
    """The installed stub's methods of `DadavID`: name -> (parameter names,
    defaults as literals, static)."""
    stub = pathlib.Path(dadavid.__file__).with_name("dadavid.pyi")
    assert stub.is_file(), "dadavid.pyi is not installed beside the module"
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    (cls,) = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "DadavID"]
    out = {}
    for node in cls.body:
        if not isinstance(node, ast.FunctionDef):
            continue
        static = any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in node.decorator_list)
        args = [a.arg for a in node.args.args]
        if not static:
            args = args[1:]  # self or cls
        defaults = [ast.literal_eval(d) for d in node.args.defaults]
        out[node.name] = (args, defaults, static)
    return out


def test_stub_has_exactly_the_module_methods_and_arguments():
    stub = stub_functions()
    constructor = stub.pop("__new__")
    assert sorted(stub) == public_methods()
    cases = [("__new__", constructor, dadavid.DadavID)]
    for name, entry in stub.items():
        cases.append((name, entry, inspect.getattr_static(dadavid.DadavID, name)))
    for name, (args, defaults, static), method in cases:
        if name != "__new__":
            assert static == isinstance(method, staticmethod), name
            method = getattr(dadavid.DadavID, name)
        params = list(inspect.signature(method).parameters.values())
        if params and params[0].name in ("self", "$self") and name != "restore":
            params = params[1:]
        assert args == [p.name for p in params], name
        module_defaults = [p.default for p in params if p.default is not inspect.Parameter.empty]
        assert defaults == module_defaults, name


def fenced_blocks(path):
    """(info string, code, line) of every fenced block, in order."""
    blocks, lines = [], path.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"```(.*)", lines[i])
        if not m:
            i += 1
            continue
        start, body = i + 1, []
        i += 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        blocks.append((m.group(1).strip(), "\n".join(body) + "\n", start + 1))
        i += 1
    return blocks


@pytest.mark.parametrize("path", DOCUMENTS, ids=lambda p: p.name)
def test_python_examples_run_as_written(path, tmp_path, monkeypatch):
    blocks = [(code, line) for info, code, line in fenced_blocks(path) if info == "python"]
    if not blocks:
        pytest.skip(f"{path.name} has no runnable Python block")
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "__doc_example__"}
    try:
        for code, line in blocks:
            try:
                exec(compile(code, f"{path.name}:{line}", "exec"), namespace)
            except Exception as e:
                raise AssertionError(f"the block at {path.name}:{line} failed: {e!r}") from e
    finally:
        namespace.clear()
        gc.collect()


def documented_procedures():
    """Each `## ` section of docs/procedures.md that names procedures: its
    names, its YIELD columns with their types, and its Cypher example."""
    out, current = [], None
    lines = (DOCS / "procedures.md").read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            names = re.findall(r"`(dadavid\.[\w.]+)`", line)
            current = {"names": names, "columns": [], "example": None} if names else None
            if current:
                out.append(current)
        elif current is not None:
            m = re.fullmatch(r"\| `(\w+)` \| (INTEGER|FLOAT) \|.*", line)
            if m:
                current["columns"].append((m.group(1), m.group(2)))
            if line == "```cypher" and current["example"] is None:
                body = []
                i += 1
                while lines[i] != "```":
                    body.append(lines[i])
                    i += 1
                current["example"] = " ".join(body)
        i += 1
    return out


@pytest.fixture
def small_graph(db):
    """Two triangles joined by one relationship, with embeddings and a text
    index, so that every procedure has rows to answer."""
    db.query(
        "CREATE (a:Doc {title: 'graph databases', w: 1.0}), (b:Doc {title: 'vector search'}),"
        " (c:Doc {title: 'graph algorithms'}), (d:Doc {title: 'text search'}),"
        " (e:Doc {title: 'page rank'}), (f:Doc {title: 'shortest paths'}),"
        " (a)-[:LINKS {weight: 1.0}]->(b), (b)-[:LINKS {weight: 2.0}]->(c),"
        " (c)-[:LINKS {weight: 1.5}]->(a), (c)-[:LINKS {weight: 1.0}]->(d),"
        " (d)-[:LINKS {weight: 1.0}]->(e), (e)-[:LINKS {weight: 1.0}]->(f),"
        " (f)-[:LINKS {weight: 1.0}]->(d)"
    )
    for node in range(6):
        db.upsert_vector(node, [1.0, float(node), 0.5])
    db.create_text_index("Doc", "title")
    return db


def test_procedure_document_gives_the_columns_each_procedure_yields(small_graph):
    procedures = documented_procedures()
    assert procedures, "docs/procedures.md names no procedure"
    for proc in procedures:
        label = ", ".join(proc["names"])
        assert proc["columns"], f"{label}: no YIELD columns documented"
        assert proc["example"], f"{label}: no Cypher example"
        for name in proc["names"]:
            # Every name of the section runs the example's procedure.
            text = re.sub(r"CALL dadavid\.[\w.]+", f"CALL {name}", proc["example"], count=1)
            out = json.loads(small_graph.query(text))
            assert out["columns"] == [c for c, _ in proc["columns"]], text
            assert out["records"], f"{text}: no rows on the test graph"
            for record in out["records"]:
                for (column, kind), value in zip(proc["columns"], record["values"]):
                    allowed = (int,) if kind == "INTEGER" else (int, float, type(None))
                    assert isinstance(value, allowed) and not isinstance(value, bool), (
                        f"{text}: {column} = {value!r} is not {kind}"
                    )


def heading_anchors(path):
    """The anchors a renderer gives the headings of a Markdown file: lower
    case, punctuation but '-' and '_' dropped, spaces as '-'."""
    anchors = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        m = re.match(r"#+ (.*)", line)
        if m:
            text = m.group(1).strip().lower()
            anchors.add(re.sub(r"[^\w\- ]", "", text).replace(" ", "-"))
    return anchors


@pytest.mark.parametrize("path", DOCUMENTS, ids=lambda p: p.name)
def test_links_between_documents_resolve(path):
    text = path.read_text(encoding="utf-8")
    for target, anchor in re.findall(r"\]\(((?:docs/)?[\w-]+\.md)?(?:#([\w-]+))?\)", text):
        if not target and not anchor:
            continue
        linked = path.parent / target if target else path
        assert linked.is_file(), f"{path.name} links to a missing {target}"
        if anchor:
            assert anchor in heading_anchors(linked), f"{path.name} links to {target}#{anchor}"


def test_refused_forms_point_at_a_section_that_exists(db):
    with pytest.raises(RuntimeError) as e:
        db.query("MATCH (a), (b) WHERE (a)-[:KNOWS]->(b) RETURN a")
    m = re.search(r"; see (docs/[\w-]+\.md)#([\w-]+) \(found ", str(e.value))
    assert m, str(e.value)
    assert m.group(2) in heading_anchors(ROOT / m.group(1))
