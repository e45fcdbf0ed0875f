// Functions block-tree queries: the compute blocks of the sealed tape as
// rows, lookups by name and by path, a text dump, and the state a block
// reported after the last forward replay on a workspace. Nothing here
// changes the tape.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module.h"

namespace vorxpy {

namespace {

constexpr uint64_t kMaxDepth = 4096;

bool next_sibling(const CVORXNG_Tape* tape, uint64_t node, uint64_t* sibling) {
  int64_t parent = -1;
  if (!CVORXNG_Ctl_CBNodeParent(tape, node, &parent) || parent < 0) return false;
  uint64_t p = static_cast<uint64_t>(parent), n = 0, child = 0;
  if (!CVORXNG_Ctl_CBNodeChildCount(tape, p, &n)) return false;
  for (uint64_t i = 0; i < n; ++i)
    if (CVORXNG_Ctl_CBNodeChildAt(tape, p, i, &child) && child == node)
      return i + 1 < n && CVORXNG_Ctl_CBNodeChildAt(tape, p, i + 1, sibling);
  return false;
}

}  // namespace

int64_t block_tree_next(const CVORXNG_Tape* tape, uint64_t node, uint64_t root) {
  uint64_t count = 0, child = 0;
  if (CVORXNG_Ctl_CBNodeChildCount(tape, node, &count) && count &&
      CVORXNG_Ctl_CBNodeChildAt(tape, node, 0, &child))
    return static_cast<int64_t>(child);
  // Past the subtree: the next sibling of the node or of its nearest
  // ancestor below root that has one.
  for (uint64_t steps = 0; node != root && steps <= kMaxDepth; ++steps) {
    uint64_t sibling = 0;
    if (next_sibling(tape, node, &sibling)) return static_cast<int64_t>(sibling);
    int64_t parent = -1;
    if (!CVORXNG_Ctl_CBNodeParent(tape, node, &parent) || parent < 0) return -1;
    node = static_cast<uint64_t>(parent);
  }
  return -1;
}

namespace {

const vorxNG::VORXFunctions& kernel(PyObject* o) { return *functions_kernel(o); }

// The name as rows and paths show it.
const char* display_name(const CVORXNG_Tape* tape, uint64_t node) {
  const char* n = CVORXNG_Ctl_CBNodeName(tape, node);
  return n && *n ? n : "?";
}

bool same_name(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

uint64_t depth_of(const CVORXNG_Tape* tape, uint64_t node) {
  uint64_t depth = 0;
  int64_t parent = -1;
  while (CVORXNG_Ctl_CBNodeParent(tape, node, &parent) && parent >= 0) {
    if (++depth > kMaxDepth) return kMaxDepth + 1;
    node = static_cast<uint64_t>(parent);
  }
  return depth;
}

bool node_exists(const CVORXNG_Tape* tape, uint64_t node, uint64_t* begin, uint64_t* end) {
  return tape && CVORXNG_Ctl_CBNodeRange(tape, node, begin, end);
}

// One path component: the display name, with "[k]" when the parent has
// more than one child of the same name (k counts those before the node).
std::string path_component(const CVORXNG_Tape* tape, uint64_t node, uint64_t parent) {
  std::string part = display_name(tape, node);
  const char* name = CVORXNG_Ctl_CBNodeName(tape, node);
  uint64_t n = 0, child = 0, same = 0, position = 0;
  CVORXNG_Ctl_CBNodeChildCount(tape, parent, &n);
  for (uint64_t i = 0; i < n; ++i) {
    if (!CVORXNG_Ctl_CBNodeChildAt(tape, parent, i, &child)) continue;
    if (!same_name(CVORXNG_Ctl_CBNodeName(tape, child), name)) continue;
    if (child == node) position = same;
    ++same;
  }
  if (same > 1) part += "[" + std::to_string(position) + "]";
  return part;
}

}  // namespace

std::string block_path(const CVORXNG_Tape* tape, uint64_t node) {
  uint64_t b, e;
  if (!node_exists(tape, node, &b, &e)) return std::string();
  std::vector<std::string> parts;
  for (;;) {
    int64_t parent = -1;
    if (!CVORXNG_Ctl_CBNodeParent(tape, node, &parent) || parent < 0) {
      parts.push_back(display_name(tape, node));
      break;
    }
    if (parts.size() >= kMaxDepth) return std::string();
    parts.push_back(path_component(tape, node, static_cast<uint64_t>(parent)));
    node = static_cast<uint64_t>(parent);
  }
  std::string path;
  for (size_t i = parts.size(); i-- > 0;) {
    path += parts[i];
    if (i) path += '/';
  }
  return path;
}

bool block_name_shared(const CVORXNG_Tape* tape, uint64_t node) {
  uint64_t b, e;
  if (!node_exists(tape, node, &b, &e)) return false;
  const char* name = CVORXNG_Ctl_CBNodeName(tape, node);
  uint64_t same = 0;
  for (int64_t n = 0; n >= 0; n = block_tree_next(tape, static_cast<uint64_t>(n), 0))
    if (same_name(CVORXNG_Ctl_CBNodeName(tape, static_cast<uint64_t>(n)), name) && ++same > 1)
      return true;
  return false;
}

namespace {

// Kind names of a supported-kinds mask, in the order rows and dumps show.
const int kKindBits[8] = {0, 2, 4, 6, 1, 3, 5, 7};
const char* const kKindBitNames[8] = {"scalar",     "avx2",     "avx512",     "arm64",
                                      "scalar-f32", "avx2-f32", "avx512-f32", "arm64-f32"};

PyObject* kind_names(uint32_t mask) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (int i = 0; i < 8; ++i)
    if ((mask >> kKindBits[i]) & 1)
      if (!append_new(list, PyUnicode_FromString(kKindBitNames[i]))) {
        Py_DECREF(list);
        return nullptr;
      }
  return list;
}

PyObject* block_row(const CVORXNG_Tape* tape, uint64_t node) {
  uint64_t begin = 0, end = 0;
  if (!CVORXNG_Ctl_CBNodeRange(tape, node, &begin, &end)) begin = end = 0;
  int32_t seq = 0;
  bool sequential = CVORXNG_Ctl_CBNodeIsSequential(tape, node, &seq) && seq;
  int64_t parent = -1;
  bool has_parent = CVORXNG_Ctl_CBNodeParent(tape, node, &parent) && parent >= 0;
  uint32_t mask = 0;
  if (!CVORXNG_Ctl_CBNodeSupportedKinds(tape, node, &mask)) mask = 0;
  PyObject* path;
  try {
    std::string p = block_path(tape, node);
    path = PyUnicode_DecodeUTF8(p.data(), static_cast<Py_ssize_t>(p.size()), "replace");
  } catch (const std::exception&) {
    path = PyUnicode_FromString("?");
  }
  PyObject* parent_obj = has_parent ? PyLong_FromLongLong(parent) : (Py_INCREF(Py_None), Py_None);
  PyObject* kinds = kind_names(mask);
  PyObject* row = nullptr;
  if (path && parent_obj && kinds)
    row = Py_BuildValue("{s:K,s:s,s:O,s:K,s:K,s:O,s:O,s:K,s:I,s:O}", "id",
                        (unsigned long long)node, "name", display_name(tape, node), "path", path,
                        "begin", (unsigned long long)begin, "end", (unsigned long long)end,
                        "is_sequential", sequential ? Py_True : Py_False, "parent", parent_obj,
                        "depth", (unsigned long long)depth_of(tape, node), "supported_kinds",
                        (unsigned int)mask, "kinds", kinds);
  Py_XDECREF(path);
  Py_XDECREF(parent_obj);
  Py_XDECREF(kinds);
  return row;
}

}  // namespace

PyObject* functions_blocks(PyObject* self, PyObject*) {
  const CVORXNG_Tape* tape = kernel(self).tape();
  PyObject* list = PyList_New(0);
  uint64_t b, e;
  if (!list || !node_exists(tape, 0, &b, &e)) return list;
  for (int64_t n = 0; n >= 0; n = block_tree_next(tape, static_cast<uint64_t>(n), 0))
    if (!append_new(list, block_row(tape, static_cast<uint64_t>(n)))) {
      Py_DECREF(list);
      return nullptr;
    }
  return list;
}

namespace {

// The UTF-8 text of a str argument; null with TypeError otherwise.
const char* name_argument(PyObject* arg, const char* method) {
  if (!PyUnicode_Check(arg)) {
    PyErr_Format(PyExc_TypeError, "%s expects a str", method);
    return nullptr;
  }
  return PyUnicode_AsUTF8AndSize(arg, nullptr);
}

// Appends the ids of the blocks named name, in pre-order; the first only
// when first_only.
bool match_names(const CVORXNG_Tape* tape, const char* name, bool first_only,
                 std::vector<uint64_t>* out) {
  uint64_t b, e;
  if (!node_exists(tape, 0, &b, &e)) return true;
  for (int64_t n = 0; n >= 0; n = block_tree_next(tape, static_cast<uint64_t>(n), 0)) {
    const char* nm = CVORXNG_Ctl_CBNodeName(tape, static_cast<uint64_t>(n));
    if (nm && std::strcmp(nm, name) == 0) {
      out->push_back(static_cast<uint64_t>(n));
      if (first_only) return true;
    }
  }
  return true;
}

}  // namespace

PyObject* functions_find_block(PyObject* self, PyObject* arg) {
  const char* name = name_argument(arg, "find_block");
  if (!name) return nullptr;
  const CVORXNG_Tape* tape = kernel(self).tape();
  if (!tape) {
    PyErr_Format(PyExc_KeyError,
                 "no block named '%s': this Functions has no sealed tape (stop_recording() first)",
                 name);
    return nullptr;
  }
  std::vector<uint64_t> hits;
  if (!guarded([&] { match_names(tape, name, true, &hits); })) return nullptr;
  if (hits.empty()) {
    PyErr_Format(PyExc_KeyError,
                 "no block named '%s' (find_block matches EXACT names; list them with blocks())",
                 name);
    return nullptr;
  }
  return PyLong_FromUnsignedLongLong(hits[0]);
}

PyObject* functions_find_blocks(PyObject* self, PyObject* arg) {
  const char* name = name_argument(arg, "find_blocks");
  if (!name) return nullptr;
  std::vector<uint64_t> hits;
  if (!guarded([&] { match_names(kernel(self).tape(), name, false, &hits); })) return nullptr;
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (uint64_t id : hits)
    if (!append_new(list, PyLong_FromUnsignedLongLong(id))) {
      Py_DECREF(list);
      return nullptr;
    }
  return list;
}

namespace {

// Resolves "name[k]/name[k]/..." from the root; false when no node matches.
bool resolve_path(const CVORXNG_Tape* tape, const std::string& path, uint64_t* out) {
  if (path.empty()) return false;
  uint64_t node = 0;
  size_t start = 0;
  for (bool first = true;; first = false) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    std::string name = part;
    uint64_t index = 0;
    size_t open = part.find('[');
    if (open != std::string::npos && !part.empty() && part.back() == ']') {
      name = part.substr(0, open);
      for (size_t i = open + 1; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        uint64_t digit = static_cast<uint64_t>(part[i] - '0');
        index = index > (UINT64_MAX - digit) / 10 ? UINT64_MAX : index * 10 + digit;
      }
    }
    if (first) {
      uint64_t b, e;
      if (!node_exists(tape, 0, &b, &e) || index != 0 || name != display_name(tape, 0))
        return false;
    } else {
      uint64_t n = 0, child = 0, seen = 0;
      bool found = false;
      CVORXNG_Ctl_CBNodeChildCount(tape, node, &n);
      for (uint64_t i = 0; i < n && !found; ++i) {
        if (!CVORXNG_Ctl_CBNodeChildAt(tape, node, i, &child)) continue;
        if (name != display_name(tape, child)) continue;
        if (seen++ == index) found = true;
      }
      if (!found) return false;
      node = child;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  *out = node;
  return true;
}

}  // namespace

PyObject* functions_block_by_path(PyObject* self, PyObject* arg) {
  const char* path = name_argument(arg, "block_by_path");
  if (!path) return nullptr;
  const CVORXNG_Tape* tape = kernel(self).tape();
  if (!tape) {
    PyErr_Format(PyExc_KeyError,
                 "no block at path '%s': this Functions has no sealed tape (stop_recording() "
                 "first)",
                 path);
    return nullptr;
  }
  uint64_t id = 0;
  bool found = false;
  if (!guarded([&] { found = resolve_path(tape, path, &id); })) return nullptr;
  if (!found) {
    PyErr_Format(PyExc_KeyError, "no block at path '%s'", path);
    return nullptr;
  }
  return PyLong_FromUnsignedLongLong(id);
}

namespace {

// The text dump of print_blocks, written to the C standard output.
class TreePrinter {
 public:
  TreePrinter(const CVORXNG_Tape* tape, uint64_t root)
      : tape_(tape), root_(root), root_depth_(depth_of(tape, root)) {}

  void run() {
    int64_t prev = -1;
    for (int64_t n = static_cast<int64_t>(root_); n >= 0;
         n = block_tree_next(tape_, static_cast<uint64_t>(n), root_)) {
      uint64_t node = static_cast<uint64_t>(n);
      if (node != root_) {
        uint64_t k = level(node);
        if (prev >= 0 && level(static_cast<uint64_t>(prev)) >= k)
          close_down_to(static_cast<uint64_t>(prev), k);
        leading_gap(node, k);
      }
      node_line(node);
      prev = n;
    }
    if (prev >= 0) close_down_to(static_cast<uint64_t>(prev), 0);
  }

 private:
  uint64_t level(uint64_t node) const { return depth_of(tape_, node) - root_depth_; }
  int width(uint64_t k) const { return static_cast<int>(2 * (k > kMaxDepth ? kMaxDepth : k)); }

  void gap(int w, uint64_t a, uint64_t b) const {
    if (a < b) std::printf("%*s(inline [%llu..%llu))\n", w, "", (unsigned long long)a,
                           (unsigned long long)b);
  }

  // The nodes from node up to the one at level k print their trailing gaps.
  void close_down_to(uint64_t node, uint64_t k) const {
    for (;;) {
      uint64_t lv = level(node);
      if (lv < k) return;
      uint64_t count = 0, last = 0, b, e, cb, ce;
      if (CVORXNG_Ctl_CBNodeChildCount(tape_, node, &count) && count &&
          CVORXNG_Ctl_CBNodeChildAt(tape_, node, count - 1, &last) &&
          CVORXNG_Ctl_CBNodeRange(tape_, node, &b, &e) &&
          CVORXNG_Ctl_CBNodeRange(tape_, last, &cb, &ce))
        gap(width(lv) + 2, ce, e);
      int64_t parent = -1;
      if (node == root_ || !CVORXNG_Ctl_CBNodeParent(tape_, node, &parent) || parent < 0) return;
      node = static_cast<uint64_t>(parent);
    }
  }

  // From the end of the previous sibling (or the parent's begin) to the
  // node's begin.
  void leading_gap(uint64_t node, uint64_t k) const {
    int64_t parent = -1;
    uint64_t b, e, from, pe;
    if (!CVORXNG_Ctl_CBNodeParent(tape_, node, &parent) || parent < 0 ||
        !CVORXNG_Ctl_CBNodeRange(tape_, node, &b, &e) ||
        !CVORXNG_Ctl_CBNodeRange(tape_, static_cast<uint64_t>(parent), &from, &pe))
      return;
    uint64_t p = static_cast<uint64_t>(parent), n = 0, child = 0, sb, se;
    CVORXNG_Ctl_CBNodeChildCount(tape_, p, &n);
    for (uint64_t i = 0; i < n && CVORXNG_Ctl_CBNodeChildAt(tape_, p, i, &child) && child != node;
         ++i)
      if (CVORXNG_Ctl_CBNodeRange(tape_, child, &sb, &se)) from = se;
    gap(width(k), from, b);
  }

  void node_line(uint64_t node) const {
    int w = width(node == root_ ? 0 : level(node));
    uint64_t b, e;
    if (!CVORXNG_Ctl_CBNodeRange(tape_, node, &b, &e)) {
      std::printf("%*s(no block tree)\n", w, "");
      return;
    }
    uint32_t mask = 0;
    if (!CVORXNG_Ctl_CBNodeSupportedKinds(tape_, node, &mask)) mask = 0;
    std::string kinds = (mask & 1) ? "scalar" : "none";
    for (int i = 1; i < 8; ++i)
      if ((mask >> kKindBits[i]) & 1) kinds += std::string(",") + kKindBitNames[i];
    std::printf("%*s%s '%s' [%llu..%llu) kinds{%s}\n", w, "", node == root_ ? "root" : "block",
                display_name(tape_, node), (unsigned long long)b, (unsigned long long)e,
                kinds.c_str());
  }

  const CVORXNG_Tape* tape_;
  uint64_t root_;
  uint64_t root_depth_;
};

}  // namespace

PyObject* functions_print_blocks(PyObject* self, PyObject* args) {
  unsigned long long root = 0;
  if (!PyArg_ParseTuple(args, "|K:print_blocks", &root)) return nullptr;
  const CVORXNG_Tape* tape = kernel(self).tape();
  uint64_t b, e;
  if (!node_exists(tape, root, &b, &e)) {
    std::printf("(no block tree)\n");
  } else if (!guarded([&] { TreePrinter(tape, root).run(); })) {
    std::fflush(stdout);
    return nullptr;
  }
  std::fflush(stdout);
  Py_RETURN_NONE;
}

namespace {

// The guards shared by block_state and block_states.
bool state_guards(PyObject* self, PyObject* workspace, const char* method) {
  if (Py_TYPE(workspace) != g_workspace_type) {
    PyErr_Format(PyExc_TypeError, "%s expects a Workspace", method);
    return false;
  }
  if (workspace_owner(workspace) != self) {
    PyErr_Format(PyExc_ValueError, "%s: the workspace belongs to a different Functions object",
                 method);
    return false;
  }
  if (!kernel(self).tape()) {
    PyErr_Format(PyExc_ValueError, "%s: this Functions has no sealed tape (stop_recording() first)",
                 method);
    return false;
  }
  return true;
}

PyObject* state_dict(PyObject* workspace, uint64_t block) {
  vorxNG::StateMap map;
  if (!workspace_state_map(workspace, block, &map)) return nullptr;
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (const auto& row : map) {
    PyObject* values = PyList_New(static_cast<Py_ssize_t>(row.second.size()));
    bool ok = values != nullptr;
    for (size_t i = 0; ok && i < row.second.size(); ++i) {
      PyObject* x = PyFloat_FromDouble(row.second[i]);
      ok = x && PyList_SetItem(values, static_cast<Py_ssize_t>(i), x) == 0;
    }
    ok = ok && PyDict_SetItemString(dict, row.first.c_str(), values) == 0;
    Py_XDECREF(values);
    if (!ok) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  return dict;
}

}  // namespace

PyObject* functions_block_state(PyObject* self, PyObject* args) {
  PyObject* workspace;
  unsigned long long block;
  if (!PyArg_ParseTuple(args, "OK:block_state", &workspace, &block)) return nullptr;
  if (!state_guards(self, workspace, "block_state")) return nullptr;
  uint64_t b, e;
  if (!node_exists(kernel(self).tape(), block, &b, &e)) {
    PyErr_Format(PyExc_ValueError,
                 "block id %llu is not a live block of this kernel's tape (list blocks with "
                 "blocks(), look one up with find_block)",
                 block);
    return nullptr;
  }
  return state_dict(workspace, block);
}

PyObject* functions_block_states(PyObject* self, PyObject* workspace) {
  if (!state_guards(self, workspace, "block_states")) return nullptr;
  const CVORXNG_Tape* tape = kernel(self).tape();
  PyObject* dict = PyDict_New();
  uint64_t b, e;
  if (!dict || !node_exists(tape, 0, &b, &e)) return dict;
  for (int64_t n = 0; n >= 0; n = block_tree_next(tape, static_cast<uint64_t>(n), 0)) {
    uint64_t node = static_cast<uint64_t>(n);
    int32_t seq = 0;
    if (CVORXNG_Ctl_CBNodeIsSequential(tape, node, &seq) && seq) continue;
    std::string path;
    PyObject* state = nullptr;
    if (guarded([&] { path = block_path(tape, node); })) state = state_dict(workspace, node);
    if (!state || PyDict_SetItemString(dict, path.c_str(), state) < 0) {
      Py_XDECREF(state);
      Py_DECREF(dict);
      return nullptr;
    }
    Py_DECREF(state);
  }
  return dict;
}

}  // namespace vorxpy
