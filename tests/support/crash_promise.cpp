/*
 * Judges whether the states a power loss can leave keep what a run promises about its inputs.
 * promises_of comes first: from the log and the report it works out each input's files, their
 * names and the moments its OKs were shown. check_power_loss then picks the crash points worth a
 * look, has CrashStates build the states there and asks a Judge for the first promise each one
 * breaks. The counts and examples of all inputs add up in one Verdict.
 */
#include "tests/support/crash_promise.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace testing_support {

namespace {

// "/a/b/c" becomes folder "/a/b" and name "c", the form in which the log's maps are keyed.
EntryName entry_of(const std::string& path) {
  const std::filesystem::path p(path);
  return {p.parent_path().string(), p.filename().string()};
}

// How many ops had happened when byte `end` - 1 of the report was written.
std::size_t shown_after(const FileOpLog& log, std::size_t end) {
  // Adds up the report's writes until they reach `end`. With 10 bytes written by op 3 and 20 by op
  // 7, an `end` of 15 gives 8, a count of ops and not an index. A report that falls short gives
  // npos, which no crash point reaches.
  std::size_t written = 0;
  for (std::size_t i = 0; i < log.ops.size(); ++i) {
    if (log.ops[i].kind != FileOp::Kind::report) continue;
    written += log.ops[i].length;
    if (written >= end) return i + 1;
  }
  return InputPromise::npos;
}

// Where `text` ends in `report`, searching from `from`; npos if absent.
std::size_t end_of(const std::string& report, const std::string& text, std::size_t& from) {
  // `from` moves only on a match, so after a miss the next search starts at the same place.
  const std::size_t at = report.find(text, from);
  if (at == std::string::npos) return std::string::npos;
  from = at + text.size();
  return from;
}

// Holds the expected contents of one input's files, worked out once and compared with every state.
// Contents are compared by where their bytes come from, not by the bytes themselves.
struct Judge {
  const CrashStates& states;
  const InputPromise& p;
  Content whole_input, complete_output, earlier;

  bool whole(const CrashState& s, Node n) const {
    return n == p.input_node && s.content(n) == whole_input;
  }
  bool complete(const CrashState& s, Node n) const {
    return n == p.output_node && s.content(n) == complete_output;
  }
  // The undamaged cases are tested first, so a later match on the input's or the output's node
  // means a damaged file.
  std::string what(const CrashState& s, Node n) const {
    if (n == kNoNode) return "nothing";
    if (whole(s, n)) return "the whole input";
    if (complete(s, n)) return "the complete output";
    if (n == p.input_node) return "a half-wiped input";
    if (n == p.output_node) return "a torn output";
    if (n == p.earlier)
      return s.content(n) == earlier ? "the earlier output" : "a torn earlier output";
    return "another file";
  }

  // The first promise `s` breaks, the loss of the data itself first, or "".
  std::string broken(const CrashState& s, std::size_t after, std::size_t& checks) const {
    // One good copy under any of the names is enough.
    bool kept = false;
    for (const EntryName& n : p.names) {
      const Node node = s.node_at(n);
      kept = kept || whole(s, node) || complete(s, node);
    }
    ++checks;
    if (!kept) return "neither the input nor its complete output is under any name";
    const Node in = s.node_at(p.input);
    ++checks;
    // An empty name passes here, since the check above has already found the data under some name.
    if (in != kNoNode && !whole(s, in) && !complete(s, in))
      return "the input's name holds " + what(s, in);
    // With `replaces` the final name is the input's own, which was checked just above.
    if (!p.replaces) {
      const Node out = s.node_at(p.final_name);
      ++checks;
      if (out != kNoNode && !complete(s, out) &&
          !(out == p.earlier && out != kNoNode && s.content(out) == earlier))
        return "the final name " + p.final_name.path() + " holds " + what(s, out);
    }
    // Covers the names in between as well, such as a temporary one. Other files under these names
    // are ignored.
    for (const EntryName& n : p.names) {
      const Node node = s.node_at(n);
      ++checks;
      if ((node == p.input_node && !whole(s, node)) ||
          (node == p.output_node && !complete(s, node)))
        return n.path() + " holds " + what(s, node);
    }
    // A step whose OK was not shown has npos here, which `after` does not reach.
    if (after >= p.converted_ok && !p.replaces) {
      ++checks;
      if (!complete(s, s.node_at(p.final_name)))
        return "the conversion's OK was shown, yet the final name holds " +
               what(s, s.node_at(p.final_name));
    }
    if (after >= p.deleted_ok) {
      ++checks;
      // Nothing, or another file, may stand here; only the input itself must be gone.
      if (in == p.input_node) return "DELETE's OK was shown, yet the input's name holds the input";
    }
    if (after >= p.renamed_ok) {
      ++checks;
      // Unlike above, an empty name breaks this promise: the output must have arrived.
      if (!complete(s, in))
        return "RENAME's OK was shown, yet the input's name holds " + what(s, in);
    }
    return "";
  }
};

}  // namespace

std::vector<InputPromise> promises_of(const FileOpLog& log, const std::vector<InputNames>& inputs,
                                      const std::string& report) {
  std::vector<InputPromise> out;
  for (const InputNames& named : inputs) {
    std::size_t from = 0;
    InputPromise p;
    p.label = named.label;
    p.input = entry_of(named.path);
    p.final_name = entry_of(named.final_path);
    p.replaces = named.path == named.final_path;
    const auto find = [](const std::map<EntryName, Node>& m, const EntryName& e) {
      const auto it = m.find(e);
      return it == m.end() ? kNoNode : it->second;
    };
    // The input is looked up before the run and the output after it, because renames may give one
    // name to both in turn.
    p.input_node = find(log.before.entries, p.input);
    p.output_node = find(log.after, p.final_name);
    if (!p.replaces) p.earlier = find(log.before.entries, p.final_name);
    std::set<EntryName> names{p.input, p.final_name};
    // Gathers each name an op gave to either file; the set drops duplicates.
    for (const FileOp& op : log.ops)
      for (const Assignment& a : op.assignments)
        if (a.node == p.input_node || a.node == p.output_node) names.insert(a.entry);
    p.names.assign(names.begin(), names.end());
    // The report's lines of this input, in the order they come.
    const std::string quoted = "'" + named.label + "'";
    // The quotes belong to the search, so the label a does not match 'ab'.
    std::size_t at = report.find("CODE   : " + quoted, from);
    if (at != std::string::npos) {
      from = at;
      std::size_t line_end = report.find('\n', at);
      const std::size_t ok = end_of(report, quoted + " - OK", from);
      // The OK must end on the CODE line itself, because the DELETE and RENAME lines contain the
      // same quoted label and OK.
      if (ok != std::string::npos && ok <= line_end) p.converted_ok = shown_after(log, ok);
      std::size_t step = from;
      const std::size_t deleted = end_of(report, "DELETE : " + quoted + " - OK", step);
      if (deleted != std::string::npos) p.deleted_ok = shown_after(log, deleted);
      const std::size_t renamed = end_of(report, "=> " + quoted + " - OK", step);
      if (renamed != std::string::npos) p.renamed_ok = shown_after(log, renamed);
    }
    out.push_back(std::move(p));
  }
  return out;
}

Verdict check_power_loss(const FileOpLog& log, Model model,
                         const std::vector<InputPromise>& promises, const Bounds& bounds) {
  const CrashStates states(log, model);
  Verdict v;
  for (std::size_t index = 0; index < promises.size(); ++index) {
    const InputPromise& p = promises[index];
    // The input and the earlier output are taken as they were before the first op, the new output
    // as it is after the last.
    const Judge judge{states, p, states.initial_content(p.input_node),
                      states.final_content(p.output_node), states.initial_content(p.earlier)};
    Focus wanted;
    wanted.names = p.names;
    wanted.files = {p.input_node, p.output_node, p.earlier};
    const Focus focus = states.prepare(std::move(wanted));
    // The states change only after an op on the focus or a sync; a new OK
    // adds checks.
    std::set<std::size_t> points{0, p.converted_ok, p.deleted_ok, p.renamed_ok};
    // A point counts the ops done, so the one just after op i is i + 1, and 0 is the moment before
    // the run.
    for (const std::size_t i : focus.ops) points.insert(i + 1);
    for (std::size_t i = 0; i < log.ops.size(); ++i)
      if (log.ops[i].kind >= FileOp::Kind::sync_file && log.ops[i].kind <= FileOp::Kind::sync_all)
        points.insert(i + 1);
    std::string last;
    for (const std::size_t after : points) {
      // The set is sorted, so npos, for an OK that was not shown, comes last and ends the loop.
      if (after > log.ops.size()) break;
      // A point that allows the states of the one before and shows no new OK adds nothing.
      const bool shown = after == p.converted_ok || after == p.deleted_ok || after == p.renamed_ok;
      std::string key = states.choices(after, focus);
      // At point 0 there is nothing to choose and the key is empty like `last`, hence the test of
      // `after`, which keeps that point in.
      if (after > 0 && key == last && !shown) continue;
      last = std::move(key);
      ++v.crash_points;
      // The seed depends on the input and the point, so a sample can be repeated exactly yet
      // differs between points: the second input at point 5 adds 1000008.
      v.states += states.visit(
          after, focus, bounds.states_per_point, bounds.seed + index * 1000003 + after,
          [&](const CrashState& s) {
            const std::string why = judge.broken(s, after, v.checks);
            if (why.empty()) return;
            ++v.broken;
            const std::string example = std::string(model_name(model)) + ", " + p.label +
                                        ", power lost after op " + std::to_string(after) + " (" +
                                        (after ? log.ops[after - 1].call : "before the run") +
                                        "): " + why;
            // Many states can break in the same way, so equal texts are listed once and the list
            // stops at six; `broken` still counts them all.
            if (v.examples.size() < 6 &&
                std::find(v.examples.begin(), v.examples.end(), example) == v.examples.end())
              v.examples.push_back(example);
          });
    }
  }
  return v;
}

}  // namespace testing_support
