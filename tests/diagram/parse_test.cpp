// Parser tables: source -> graph for each language, and the sources that yield no diagram.
#include <gtest/gtest.h>

#include <string>

#include "diagram/render.hpp"

namespace veknative::diagram {
namespace {

std::string edges_of(const FlowchartGraph& g) {
  auto name = [&](std::size_t i) {
    for (const auto& [id, idx] : g.node_ids)
      if (idx == i) return id;
    return std::string("?");
  };
  std::string s;
  for (const FlowEdge& e : g.edges) {
    if (!s.empty()) s += ",";
    s += name(e.from);
    s += e.line == EdgeLine::Solid ? "-" : e.line == EdgeLine::Dotted ? "." : "=";
    s += e.arrow ? ">" : "";
    s += name(e.to);
    if (e.label) s += "|" + *e.label + "|";
  }
  return s;
}

TEST(DiagramEntry, LanguageAndHeaderDetection) {
  EXPECT_TRUE(is_mermaid_language(" MERMAID "));
  EXPECT_TRUE(is_mermaid_language("mmd"));
  EXPECT_FALSE(is_mermaid_language("mermaidjs"));
  EXPECT_FALSE(is_mermaid_language("mmd2"));
  EXPECT_FALSE(is_mermaid_language(""));

  struct Case {
    const char* source;
    int kind;  // -1: no diagram
  } cases[] = {
      {"%% note\n---\ntitle: x\n---\ngraph TD\nA-->B", 0},
      {"Graph LR\nA-->B", 0},
      {"FLOWCHART TB\nA-->B", 0},
      {"\r\n  sequenceDiagram\r\n  A->>B: hi\r\n", 1},
      {"erDiagram\nA ||--o{ B : x", 2},
      {"---\ntitle: open\ngraph TD\nA-->B", -1},
      {"pie\n\"a\": 1", -1},
      {"classDiagram\nA <|-- B", -1},
      {"", -1},
      {"%% only a comment", -1},
      {"graph TD\nA -> B", -1},
  };
  for (const Case& c : cases) {
    auto parsed = parse_diagram(c.source);
    if (c.kind < 0) {
      EXPECT_FALSE(parsed.has_value()) << c.source;
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.source;
      EXPECT_EQ(int(parsed->index()), c.kind) << c.source;
    }
  }
}

TEST(Flowchart, ChainsLinksAndLabels) {
  struct Case {
    const char* body;
    const char* edges;
  } cases[] = {
      {"A-->B", "A->B"},
      {"A & B --> C & D", "A->C,A->D,B->C,B->D"},
      {"a --> b & c --> d", "a->b,a->c,b->d,c->d"},
      {"A --- B", "A-B"},
      {"A -- hello --> B", "A->B|hello|"},
      {"A -. hi .-> B", "A.>B|hi|"},
      {"A == hi ==> B", "A=>B|hi|"},
      {"A -->|a;b| B", "A->B|a;b|"},
      {"A -->|| B", "A->B||"},
      {"A --> B; B --> C", "A->B,B->C"},
      {"A -.-> B\nC -..-> D\nE -.- F", "A.>B,C.>D,E.F"},
      {"A ==> B\nC ===> D\nE === F", "A=>B,C=>D,E=F"},
      {"A --x B\nC --o D\nE <--> F\nG ---> H", "A->B,C->D,E->F,G->H"},
      {"end --> B", "end->B"},
      {"A:::hot --> B:::cold.x-y", "A->B"},
  };
  for (const Case& c : cases) {
    auto g = parse_flowchart(std::string("graph TD\n") + c.body);
    ASSERT_TRUE(g.has_value()) << c.body;
    EXPECT_EQ(edges_of(*g), c.edges) << c.body;
  }
}

TEST(Flowchart, ShapesLabelsAndNodeUpdates) {
  struct Case {
    const char* node;
    NodeShape shape;
    const char* label;
  } cases[] = {
      {"x[Box]", NodeShape::Rect, "Box"},        {"x(Round)", NodeShape::Rounded, "Round"},
      {"x([Pill])", NodeShape::Stadium, "Pill"}, {"x((Dot))", NodeShape::Circle, "Dot"},
      {"x(((Two)))", NodeShape::DoubleCircle, "Two"}, {"x{Ask}", NodeShape::Diamond, "Ask"},
      {"x{{Hex}}", NodeShape::Hexagon, "Hex"},  {"x[(Db)]", NodeShape::Cylinder, "Db"},
      {"x[[Sub]]", NodeShape::Subroutine, "Sub"}, {"x[/In/]", NodeShape::Parallelogram, "In"},
      {"x[\\Out\\]", NodeShape::Parallelogram, "Out"}, {"x>Flag]", NodeShape::Flag, "Flag"},
      {"x", NodeShape::Rounded, "x"},           {"x[]", NodeShape::Rect, "x"},
      {"x[\"a &amp; b\"]", NodeShape::Rect, "a & b"}, {"x[x<BR/>y]", NodeShape::Rect, "x\ny"},
      {"x[&#x41;&#66;]", NodeShape::Rect, "AB"}, {"x[&bogus;]", NodeShape::Rect, "&bogus;"},
      {"x[a\\nb ]", NodeShape::Rect, "a\nb"},   {"x[x;y]", NodeShape::Rect, "x;y"},
      {"x[\"say ] here\"]", NodeShape::Rect, "say ] here"}, {"x[&lt;&GT;&nbsp;&#39;&quot;]", NodeShape::Rect, "<> '\""},
  };
  for (const Case& c : cases) {
    auto g = parse_flowchart(std::string("graph TD\n") + c.node);
    ASSERT_TRUE(g.has_value()) << c.node;
    ASSERT_EQ(g->nodes.size(), 1u) << c.node;
    EXPECT_EQ(g->nodes[0].shape, c.shape) << c.node;
    EXPECT_EQ(g->nodes[0].label, c.label) << c.node;
  }
  auto g = parse_flowchart("graph TD\nA[One] --> B\nA(Two)\nA\nA()");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->nodes[0].shape, NodeShape::Rounded);
  EXPECT_EQ(g->nodes[0].label, "Two");
  EXPECT_EQ(g->nodes[1].label, "B");
}

TEST(Flowchart, HeaderDirectionAndIgnoredStatements) {
  struct Case {
    const char* header;
    FlowDirection dir;
  } cases[] = {{"graph LR;", FlowDirection::TopDown}, {"graph lr", FlowDirection::LeftRight},
               {"flowchart BT", FlowDirection::BottomUp}, {"graph RL extra words", FlowDirection::RightLeft},
               {"graph", FlowDirection::TopDown},     {"graph TB", FlowDirection::TopDown}};
  for (const Case& c : cases) {
    auto g = parse_flowchart(std::string(c.header) + "\nA-->B");
    ASSERT_TRUE(g) << c.header;
    EXPECT_EQ(g->direction, c.dir) << c.header;
  }
  auto g = parse_flowchart(
      "graph TD\nstyle A fill:#f9f\nclassDef x fill:red\nclick A cb\nlinkStyle 0 stroke:red\naccTitle: x\n"
      "style --> B\n%% comment\nA-->B\nsubgraph s\ndirection LR\nC\nend");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->nodes.size(), 3u);
  EXPECT_EQ(edges_of(*g), "A->B");
}

TEST(Flowchart, Subgraphs) {
  auto g = parse_flowchart(
      "graph TD\nX\nsubgraph one [Title]\nA --> X\nsubgraph \"Quoted title\"\nB\nend\nEND\n"
      "subgraph two three\nA --> C\nend\nsubgraph four\nend");
  ASSERT_TRUE(g);
  ASSERT_EQ(g->subgraphs.size(), 4u);
  EXPECT_EQ(g->subgraphs[0].title, "Title");
  EXPECT_EQ(g->subgraph_ids.at("one"), 0u);
  EXPECT_EQ(g->subgraphs[1].title, "Quoted title");
  EXPECT_EQ(g->subgraphs[1].parent, std::optional<std::size_t>(0));
  EXPECT_EQ(g->subgraphs[0].children, std::vector<std::size_t>{1});
  EXPECT_EQ(g->subgraphs[2].title, "two three");
  EXPECT_EQ(g->subgraph_ids.count("two"), 0u);
  EXPECT_EQ(g->subgraphs[3].title, "four");
  // X was seen before any subgraph; A belongs to "one" even when met again in "two three".
  EXPECT_FALSE(g->nodes[g->node_ids.at("X")].subgraph);
  EXPECT_EQ(g->nodes[g->node_ids.at("A")].subgraph, std::optional<std::size_t>(0));
  EXPECT_EQ(g->nodes[g->node_ids.at("B")].subgraph, std::optional<std::size_t>(1));
  EXPECT_EQ(g->nodes[g->node_ids.at("C")].subgraph, std::optional<std::size_t>(2));
  EXPECT_EQ(g->subgraphs[0].nodes, (std::vector<std::size_t>{g->node_ids.at("A")}));
  // "subgraphA --> B" is a chain, not a header.
  auto chain = parse_flowchart("graph TD\nsubgraphA --> B");
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->subgraphs.empty());
}

TEST(Flowchart, SourcesThatYieldNothing) {
  std::string nine_open = "graph TD\nA\n";
  for (int i = 0; i < 9; ++i) nine_open += "subgraph s" + std::to_string(i) + "\n";
  for (int i = 0; i < 9; ++i) nine_open += "end\n";
  std::string eight_open = "graph TD\nA\n";
  for (int i = 0; i < 8; ++i) eight_open += "subgraph s" + std::to_string(i) + "\nB" + std::to_string(i) + "\n";
  for (int i = 0; i < 8; ++i) eight_open += "end\n";
  std::string many_subgraphs = "graph TD\nA\n";
  for (int i = 0; i < 65; ++i) many_subgraphs += "subgraph s" + std::to_string(i) + "\nend\n";
  std::string nodes201 = "graph TD\n";
  for (int i = 0; i < 201; ++i) nodes201 += "n" + std::to_string(i) + "\n";
  std::string nodes200 = "graph TD\n";
  for (int i = 0; i < 200; ++i) nodes200 += "n" + std::to_string(i) + "\n";
  std::string edges401 = "graph TD\n";
  for (int i = 0; i < 401; ++i) edges401 += "a --> b\n";
  std::string statements4001 = "graph TD\nA\n";
  for (int i = 0; i < 4000; ++i) statements4001 += "style A x\n";
  std::string long_label = "graph TD\nA[" + std::string(513, 'x') + "]";

  EXPECT_TRUE(parse_flowchart(eight_open));
  EXPECT_TRUE(parse_flowchart(nodes200));
  const std::string failing[] = {
      "graph TD; A-->B",   // a statement on the header line is ignored, so no nodes
      "graph TD\nA -- hello B", "graph TD\nA ---x B", "graph TD\nA -> B", "graph TD\nA - B",
      "graph TD\nA --> B %% note", "graph TD\nA & --> B", "graph TD\nA[open", "graph TD\nA -->|open B",
      "graph TD\n--> B", "graph TD\nend", "graph TD\nA\nsubgraph x\nB", "graph TD\nsubgraph\nA\nend",
      "graph TD\nA\nsubgraph A\nend", "graph TD\nsubgraph s\nA\nend\nsubgraph s\nend",
      "graph TD\nsubgraph s [unclosed\nA\nend", "graph TD\nsubgraph \"\"\nA\nend", "graph TD\naccTitle:x",
      "graph TD\nstyle A x", "graph TD", "graph TD\nA ~~> B", nine_open, many_subgraphs, nodes201, edges401,
      statements4001, long_label};
  for (const std::string& s : failing) EXPECT_FALSE(parse_flowchart(s)) << s.substr(0, 80);
}

std::string events_of(const SequenceDiagram& d, const std::vector<SequenceEvent>& evs) {
  std::string s;
  for (const SequenceEvent& ev : evs) {
    if (!s.empty()) s += ";";
    if (const auto* m = std::get_if<MessageEvent>(&ev)) {
      s += d.participants[m->from].id + (m->dashed ? "-->" : "->") + d.participants[m->to].id + ":" + m->text;
    } else if (const auto* n = std::get_if<NoteEvent>(&ev)) {
      s += std::string("note") + (n->placement == NotePlacement::Over ? "@" : n->placement == NotePlacement::LeftOf ? "<" : ">") +
           d.participants[n->first].id;
      if (n->placement == NotePlacement::Over) s += "," + d.participants[n->last].id;
      s += ":" + n->text;
    } else {
      const auto& b = std::get<BlockEvent>(ev);
      s += "block" + std::to_string(int(b.kind)) + "{";
      for (std::size_t i = 0; i < b.sections.size(); ++i) {
        if (i) s += "|";
        s += "[" + b.sections[i].label + "]" + events_of(d, b.sections[i].events);
      }
      s += "}";
    }
  }
  return s;
}

TEST(Sequence, MessagesArrowsAndTexts) {
  struct Case {
    const char* body;
    const char* events;
  } cases[] = {
      {"A->>+B: hi", "A->B:hi"},
      {"A->>B+: hi", "A->B:hi"},
      {"A-->>B: x", "A-->B:x"},
      {"A<<-->>B: x", "A->B:x"},
      {"A<-->>B: x", "A-->B:x"},
      {"A-xB", "A->B:"},
      {"A--xB", "A-->B:"},
      {"A-)B\nA--)B", "A->B:;A-->B:"},
      {"A<->B", "A->B:"},
      {"A->B", "A->B:"},
      {"A->B: x: y", "A->B:x: y"},
      {"A->>B: a <br> b &amp; c", "A->B:a\nb & c"},
      {"A->>B: #65; &#x26; #quot; AT&T &bogus; &#quot;", "A->B:A & \" AT&T &bogus; &#quot;"},
      {"title ->> B: hi\nA->>B: ok", "A->B:ok"},
      {"activate A\nA->>B: x\ndeactivate A\nbox Aqua group\nend", "A->B:x"},
      {"end\nelse\nA->>B: x", "A->B:x"},
  };
  for (const Case& c : cases) {
    auto d = parse_sequence_diagram(std::string("sequenceDiagram\n") + c.body);
    ASSERT_TRUE(d) << c.body;
    EXPECT_EQ(events_of(*d, d->events), c.events) << c.body;
  }
}

TEST(Sequence, ParticipantsAndDeclarations) {
  auto d = parse_sequence_diagram(
      "sequenceDiagram\nB->>A: first\nparticipant A as Alice\nactor A\nloop x\nparticipant C AS \"Carol\"\nend\n"
      "participant A as Ann\nparticipant A\nnote over B, A: x\nnote left of A,B: y");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->participants.size(), 4u);
  EXPECT_EQ(d->participants[0].id, "A");
  EXPECT_EQ(d->participants[0].label, "Ann");
  EXPECT_TRUE(d->participants[0].is_actor);
  EXPECT_EQ(d->participants[1].id, "C");
  EXPECT_EQ(d->participants[1].label, "Carol");
  EXPECT_EQ(d->participants[2].id, "B");
  EXPECT_EQ(d->participants[3].id, "A,B");
  EXPECT_EQ(events_of(*d, d->events), "B->A:first;block0{[x]};note@A,B:x;note<A,B:y");

  auto only_decl = parse_sequence_diagram("sequenceDiagram\nparticipant A");
  ASSERT_TRUE(only_decl);
  EXPECT_EQ(only_decl->participants.size(), 1u);
  EXPECT_TRUE(only_decl->events.empty());
}

TEST(Sequence, BlocksNumberingAndColours) {
  auto d = parse_sequence_diagram(
      "sequenceDiagram\nalt ok\nA->>B: yes\nelse not ok\nA->>B: no\nend\npar one\nA->>B: 1\nelse two\nand three\nend\n"
      "loop open\nA->>A: self");
  ASSERT_TRUE(d);
  EXPECT_EQ(events_of(*d, d->events),
            "block1{[ok]A->B:yes|[not ok]A->B:no};block3{[one]A->B:1|[two]|[three]};block0{[open]A->A:self}");

  struct Num {
    const char* lines;
    bool enabled;
    uint32_t start, step;
  } nums[] = {{"autonumber", true, 1, 1},         {"autonumber 10 0", true, 10, 1},
              {"autonumber step 5", true, 5, 1},  {"autonumber: +3 x 4", true, 3, 4},
              {"autonumber\nautonumber off", false, 0, 0}, {"autonumber 99999999999 7", true, 7, 1}};
  for (const Num& n : nums) {
    auto s = parse_sequence_diagram(std::string("sequenceDiagram\n") + n.lines + "\nA->>B: x");
    ASSERT_TRUE(s) << n.lines;
    EXPECT_EQ(s->autonumber.enabled, n.enabled) << n.lines;
    if (n.enabled) {
      EXPECT_EQ(s->autonumber.start, n.start) << n.lines;
      EXPECT_EQ(s->autonumber.step, n.step) << n.lines;
    }
  }

  struct Col {
    const char* rect;
    bool has;
    int r, g, b;
  } cols[] = {{"rect rgb(300, -5, 12.5)", true, 255, 0, 13}, {"rect #fff", false, 0, 0, 0},
              {"rect rgba(0, 0, 255, 0.1)", true, 0, 0, 255}, {"rect rgb(a,b,c)", false, 0, 0, 0},
              {"rect rgb(10)", true, 10, 0, 0},               {"rect #1A2b3Cff", true, 0x1a, 0x2b, 0x3c},
              {"rect rgb(1, 2, 3", false, 0, 0, 0}};
  for (const Col& c : cols) {
    auto s = parse_sequence_diagram(std::string("sequenceDiagram\n") + c.rect + "\nA->>B: x\nend");
    ASSERT_TRUE(s) << c.rect;
    const auto& b = std::get<BlockEvent>(s->events[0]);
    EXPECT_EQ(b.kind, BlockKind::Rect);
    EXPECT_EQ(b.has_color, c.has) << c.rect;
    if (c.has) {
      EXPECT_EQ(b.color[0], c.r) << c.rect;
      EXPECT_EQ(b.color[1], c.g) << c.rect;
      EXPECT_EQ(b.color[2], c.b) << c.rect;
    }
  }
}

TEST(Sequence, SourcesThatYieldNothing) {
  std::string p81 = "sequenceDiagram\n";
  for (int i = 0; i < 81; ++i) p81 += "participant P" + std::to_string(i) + "\n";
  std::string m81 = "sequenceDiagram\n";
  for (int i = 0; i < 81; ++i) m81 += "A->>P" + std::to_string(i) + ": x\n";
  std::string s401 = "sequenceDiagram\n";
  for (int i = 0; i < 401; ++i) s401 += "A->>B: x\n";
  std::string s400 = "sequenceDiagram\n";
  for (int i = 0; i < 400; ++i) s400 += "A->>B: x\n";
  EXPECT_TRUE(parse_sequence_diagram(s400));
  const std::string failing[] = {"sequenceDiagram", "sequenceDiagram\n%% only", "sequenceDiagramX\nA->>B: x",
                                 "sequenceDiagram\tx\nA->>B: x", "sequenceDiagram\nend loop",
                                 "sequenceDiagram\nA-->", "sequenceDiagram\n->>B: x", "sequenceDiagram\nA->>: x",
                                 "sequenceDiagram\nA--XB", "sequenceDiagram\nnote over: x",
                                 "sequenceDiagram\nnote above A: x", "sequenceDiagram\nnote left of : x",
                                 "sequenceDiagram\nhello world", p81, m81, s401};
  for (const std::string& s : failing) EXPECT_FALSE(parse_sequence_diagram(s)) << s.substr(0, 60);
}

TEST(Er, RelationshipsAndCardinalities) {
  struct Case {
    const char* line;
    bool kept;
    bool dotted;
    ErCardinality from, to;
    const char* label;
  } cases[] = {
      {"CUSTOMER ||--o{ ORDER : places", true, false, ErCardinality::ExactlyOne, ErCardinality::ZeroOrMore, "places"},
      {"A }o..o| B", true, true, ErCardinality::ZeroOrMore, ErCardinality::ZeroOrOne, ""},
      {"A |o--|{ B", true, false, ErCardinality::ZeroOrOne, ErCardinality::OneOrMore, ""},
      {"A }|--| B : \"has: many\"", true, false, ErCardinality::OneOrMore, ErCardinality::ExactlyOne, "has: many"},
      {"A o--} B : x %% trailing", true, false, ErCardinality::ZeroOrMore, ErCardinality::OneOrMore, "x"},
      {"A ||..|| B --", true, true, ErCardinality::ExactlyOne, ErCardinality::ExactlyOne, ""},
      {"A ||--{ B", false, false, ErCardinality::ExactlyOne, ErCardinality::ExactlyOne, ""},
      {"Video||--|| B", false, false, ErCardinality::ExactlyOne, ErCardinality::ExactlyOne, ""},
      {"A |||--|| B", false, false, ErCardinality::ExactlyOne, ErCardinality::ExactlyOne, ""},
      {"A --|| B", false, false, ErCardinality::ExactlyOne, ErCardinality::ExactlyOne, ""},
      {"A || B", false, false, ErCardinality::ExactlyOne, ErCardinality::ExactlyOne, ""},
      {"||--|| B", false, false, ErCardinality::ExactlyOne, ErCardinality::ExactlyOne, ""},
  };
  for (const Case& c : cases) {
    auto d = parse_er_diagram(std::string("erDiagram\nKEEP {\n}\n") + c.line);
    ASSERT_TRUE(d) << c.line;
    ASSERT_EQ(d->relationships.size(), c.kept ? 1u : 0u) << c.line;
    if (!c.kept) continue;
    const ErRelationship& r = d->relationships[0];
    EXPECT_EQ(r.non_identifying, c.dotted) << c.line;
    EXPECT_EQ(r.from_cardinality, c.from) << c.line;
    EXPECT_EQ(r.to_cardinality, c.to) << c.line;
    EXPECT_EQ(r.label.value_or(""), c.label) << c.line;
  }
  auto d = parse_er_diagram("erDiagram\nCustomer Account ||--o{ Order Line : has");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->entities[0].id, "Customer_Account");
  EXPECT_EQ(d->entities[1].id, "Order_Line");
}

TEST(Er, EntityBlocksAndAttributes) {
  auto d = parse_er_diagram(
      "erDiagram\nCUSTOMER[\"Customer account\"] {\n  string name PK, FK \"the name\"\n  int id PK FK\n  single\n"
      "  text note \"\n  text x \"  \"\n  text y %% cut\n}\nCUSTOMER[Other] {\n  int more\n}\n"
      "CUSTOMER { string name }\nORDER {\n  int id");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->entities.size(), 2u);
  const ErEntity& c = d->entities[0];
  EXPECT_EQ(c.id, "CUSTOMER");
  EXPECT_EQ(c.label.value_or(""), "Customer account");
  ASSERT_EQ(c.attributes.size(), 6u);
  EXPECT_EQ(c.attributes[0].type, "string");
  EXPECT_EQ(c.attributes[0].name, "name");
  EXPECT_EQ(c.attributes[0].keys, (std::vector<std::string>{"PK", "FK"}));
  EXPECT_EQ(c.attributes[0].comment.value_or(""), "the name");
  EXPECT_EQ(c.attributes[1].keys, (std::vector<std::string>{"PK FK"}));
  EXPECT_EQ(c.attributes[2].name, "note");
  EXPECT_EQ(c.attributes[2].keys, (std::vector<std::string>{"\""}));
  EXPECT_FALSE(c.attributes[3].comment);
  EXPECT_EQ(c.attributes[4].name, "y");
  EXPECT_TRUE(c.attributes[4].keys.empty());
  // A second block adds attributes but keeps the first label; the one-line block is ignored.
  EXPECT_EQ(c.attributes[5].name, "more");
  EXPECT_EQ(d->entities[1].id, "ORDER");
  EXPECT_EQ(d->entities[1].attributes.size(), 1u);
}

TEST(Er, LimitsAndEmptySources) {
  std::string headers65 = "erDiagram\n";
  for (int i = 0; i < 65; ++i) headers65 += "E" + std::to_string(i) + " {\n}\n";
  EXPECT_FALSE(parse_er_diagram(headers65));
  std::string rel65 = "erDiagram\n";
  for (int i = 0; i < 64; ++i) rel65 += "E" + std::to_string(i) + " {\n}\n";
  rel65 += "E0 ||--o{ NEW : x\n";
  auto d = parse_er_diagram(rel65);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->entities.size(), 64u);
  EXPECT_TRUE(d->relationships.empty());
  std::string rels = "erDiagram\n";
  for (int i = 0; i < 300; ++i) rels += "A ||--o{ B : r\n";
  EXPECT_EQ(parse_er_diagram(rels)->relationships.size(), 256u);
  std::string attrs = "erDiagram\nA {\n";
  for (int i = 0; i < 70; ++i) attrs += "int a" + std::to_string(i) + "\n";
  EXPECT_EQ(parse_er_diagram(attrs)->entities[0].attributes.size(), 64u);
  auto long_names = parse_er_diagram("erDiagram\n" + std::string(300, 'x') + " {\n" + "int " + std::string(250, 'y') + "\n}");
  ASSERT_TRUE(long_names);
  EXPECT_EQ(long_names->entities[0].id.size(), 200u);
  EXPECT_EQ(long_names->entities[0].attributes[0].name.size(), 200u);
  EXPECT_FALSE(parse_er_diagram("erDiagram"));
  EXPECT_FALSE(parse_er_diagram("erDiagram\ndirection LR\nnonsense line\n%% c"));
}

}  // namespace
}  // namespace veknative::diagram
