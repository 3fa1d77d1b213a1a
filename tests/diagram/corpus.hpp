// Realistic diagram sources shared by the layout, sheet, benchmark and fuzz seeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veknative::diagram::testing {

struct Sample {
  std::string_view name;
  std::string_view source;
};

inline const std::vector<Sample>& flowchart_samples() {
  static const std::vector<Sample> kSamples = {
      {"build_pipeline", R"(flowchart LR
  A[Commit] --> B{Tests pass?}
  B -->|yes| C[Build image]
  B -->|no| D[Notify author]
  C --> E[(Registry)]
  E --> F([Deploy staging])
  F --> G{Smoke ok?}
  G -- promote --> H[Deploy production]
  G -. rollback .-> D)"},
      {"login_flow", R"(graph TD
  start((Start)) --> form[/Enter credentials/]
  form --> check{Valid?}
  check -->|no| err[Show error]
  err --> form
  check -->|yes| mfa{MFA enabled?}
  mfa -->|yes| code[[Ask for code]]
  code --> done
  mfa -->|no| done(((Signed in))))"},
      {"subgraphs_td", R"(flowchart TD
  subgraph client [Desktop client]
    ui[Window] --> state[App state]
    state --> rpc[RPC client]
  end
  subgraph host [Host service]
    api[HTTP API] --> sessions[(Sessions)]
    api --> agent{{Agent loop}}
  end
  rpc --> api
  agent --> tools>Tool calls]
  tools --> agent)"},
      {"nested_subgraphs", R"(graph TB
  subgraph outer [Workspace]
    subgraph inner [Session]
      p[Prompt] --> r[Reply]
    end
    r --> t[Transcript]
  end
  t --> e[Export]
  e --> f[File])"},
      {"fan_out", R"(graph TD
  root[Request] --> a & b & c & d
  a[Parse] --> z[Merge]
  b[Validate] --> z
  c[Enrich] --> z
  d[Audit] --> z
  z --> out[Response])"},
      {"right_left", R"(flowchart RL
  inbox[Inbox] --> triage{Triage}
  triage -->|bug| bugs[Bug tracker]
  triage -->|question| faq[FAQ]
  triage -->|feature| roadmap[Roadmap]
  bugs --> fix[Fix] --> release[Release])"},
      {"bottom_up", R"(graph BT
  os[Kernel] --> libc[C library]
  libc --> runtime[Runtime]
  runtime --> app[Application]
  libc --> tools[Tools]
  tools --> app)"},
      {"cycles_and_loops", R"(graph TD
  idle[Idle] --> running[Running]
  running --> paused[Paused]
  paused --> running
  running --> done[Done]
  running --> running
  done --> idle)"},
      {"long_labels", R"(flowchart TD
  a["Receive the upload request from the browser"] --> b["Check the size and the content type"]
  b -->|"too large or wrong type"| c["Reject with a clear message"]
  b -->|accepted| d["Store in the staging bucket<br/>and record the checksum"]
  d --> e["Queue the thumbnail job"])"},
      {"lanes_lr", R"(flowchart LR
  subgraph front [Front end]
    f1[Form] --> f2[Preview]
  end
  subgraph back [Back end]
    b1[Validate] --> b2[Persist]
  end
  f1 -->|submit| b1
  b2 -->|saved| f2)"},
      {"thick_and_dotted", R"(graph LR
  a[Source] ==> b[Main path]
  b ==> c[Target]
  a -.-> d[Optional]
  d -.- c
  a --- e[Plain link]
  e --o c
  b --x e)"},
      {"decision_tree", R"(graph TD
  q1{Online?} -->|yes| q2{Signed in?}
  q1 -->|no| offline[Offline mode]
  q2 -->|yes| home[Home]
  q2 -->|no| login[Login]
  login --> q2
  home --> s1[Sessions] & s2[Settings] & s3[Apps])"},
  };
  return kSamples;
}

inline const std::vector<Sample>& sequence_samples() {
  static const std::vector<Sample> kSamples = {
      {"simple_request", R"(sequenceDiagram
  participant C as Client
  participant S as Server
  C->>S: GET /api/status
  S-->>C: 200 OK)"},
      {"login_with_actor", R"(sequenceDiagram
  actor U as User
  participant W as Web app
  participant A as Auth service
  U->>W: Open sign-in page
  W->>A: Start session
  A-->>W: Challenge
  W-->>U: Show form
  U->>W: Submit credentials
  W->>A: Verify
  A-->>W: Token
  W-->>U: Signed in)"},
      {"alt_else", R"(sequenceDiagram
  participant App
  participant Cache
  participant DB
  App->>Cache: get(user:42)
  alt cache hit
    Cache-->>App: user record
  else cache miss
    Cache-->>App: nothing
    App->>DB: SELECT user 42
    DB-->>App: row
    App->>Cache: set(user:42)
  end)"},
      {"loop_and_notes", R"(sequenceDiagram
  participant Agent
  participant Host
  Note over Agent,Host: Streaming a reply
  loop every chunk
    Host->>Agent: delta
    Agent->>Agent: append to transcript
  end
  Note right of Host: stream closed
  Host-->>Agent: done)"},
      {"autonumber", R"(sequenceDiagram
  autonumber
  Alice->>Bob: Hello Bob, how are you?
  Bob-->>Alice: Great!
  Alice->>Bob: See you later
  Bob->>Carol: Forward greeting
  Carol-->>Alice: Hi Alice)"},
      {"rect_and_par", R"(sequenceDiagram
  participant UI
  participant Queue
  participant Worker
  rect rgb(200, 230, 255)
    UI->>Queue: enqueue(job)
    Queue-->>UI: job id
  end
  par upload
    Worker->>Queue: take
  and report
    Worker->>UI: progress 50%
  end)"},
      {"many_participants", R"(sequenceDiagram
  participant A as Browser
  participant B as CDN
  participant C as Gateway
  participant D as Service
  participant E as Database
  A->>B: request page
  B->>C: cache miss
  C->>D: route
  D->>E: query
  E-->>D: rows
  D-->>C: json
  C-->>B: response
  B-->>A: page)"},
  {"critical_break", R"(sequenceDiagram
  participant P as Payment
  participant G as Gateway
  critical charge card
    P->>G: authorise
    G-->>P: approved
  end
  break declined
    P->>P: mark order failed
  end)"},
      {"notes_left_right", R"(sequenceDiagram
  participant Phone
  participant Desktop
  Note left of Phone: scans QR code
  Phone->>Desktop: pairing request
  Note right of Desktop: waits for approval
  Desktop-->>Phone: approved
  Phone-)Desktop: hello (async))"},
      {"nested_blocks", R"(sequenceDiagram
  participant C as Client
  participant S as Server
  loop retry up to 3 times
    C->>S: upload part
    opt server busy
      S-->>C: 503 retry later
    end
  end
  S-->>C: complete)"},
      {"long_message_labels", R"(sequenceDiagram
  participant Editor
  participant Language server
  participant Disk
  Editor->>Language server: textDocument/didChange with the full new contents of the buffer
  Language server->>Disk: read workspace configuration
  Disk-->>Language server: settings
  Language server-->>Editor: publishDiagnostics (three warnings, one error))"},
      {"self_messages", R"(sequenceDiagram
  participant Scheduler
  participant Job
  Scheduler->>Scheduler: tick
  Scheduler->>Job: start
  Job->>Job: load inputs
  Job->>Job: compute
  Job-->>Scheduler: finished)"},
  };
  return kSamples;
}

inline const std::vector<Sample>& er_samples() {
  static const std::vector<Sample> kSamples = {
      {"customer_orders", R"(erDiagram
  CUSTOMER ||--o{ ORDER : places
  ORDER ||--|{ LINE_ITEM : contains
  PRODUCT ||--o{ LINE_ITEM : "ordered in")"},
      {"with_attributes", R"(erDiagram
  CUSTOMER {
    string id PK
    string name
    string email "unique"
  }
  ORDER {
    int id PK
    string customer_id FK
    date placed_at
  }
  CUSTOMER ||--o{ ORDER : places)"},
      {"labels_brackets", R"(erDiagram
  USR[User account] {
    uuid id PK
    text display_name
  }
  SES[Session] {
    uuid id PK
    uuid user_id FK
    timestamp started
  }
  USR ||--o{ SES : opens)"},
      {"blog", R"(erDiagram
  AUTHOR ||--o{ POST : writes
  POST ||--o{ COMMENT : has
  READER ||--o{ COMMENT : leaves
  POST }o--o{ TAG : "tagged with")"},
      {"self_relation", R"(erDiagram
  EMPLOYEE {
    int id PK
    int manager_id FK
  }
  EMPLOYEE ||--o{ EMPLOYEE : manages)"},
      {"non_identifying", R"(erDiagram
  PERSON |o..o| PASSPORT : holds
  PERSON }o..|| COUNTRY : "citizen of"
  PASSPORT }|..|| COUNTRY : "issued by")"},
      {"chain_skip", R"(erDiagram
  REGION ||--o{ STORE : has
  STORE ||--o{ SHELF : has
  SHELF ||--o{ SLOT : has
  REGION ||--o{ SLOT : "audits"
  REGION ||--o{ SHELF : "plans")"},
      {"inventory", R"(erDiagram
  WAREHOUSE {
    int id PK
    string city
  }
  ITEM {
    string sku PK
    string title
    decimal price
  }
  STOCK {
    int warehouse_id PK, FK
    string sku PK, FK
    int quantity
  }
  WAREHOUSE ||--o{ STOCK : holds
  ITEM ||--o{ STOCK : "stocked as")"},
      {"cycle", R"(erDiagram
  TEAM ||--o{ PROJECT : owns
  PROJECT ||--o{ TEAM : "staffed by")"},
      {"single_entity", R"(erDiagram
  SETTINGS {
    string key PK
    string value
    timestamp updated_at "set by the host"
  })"},
  {"spaces_in_names", R"(erDiagram
  Customer Account ||--o{ Order Line : has
  Order Line }|--|| Product Variant : "refers to")"},
      {"collab_store", R"(erDiagram
  SPACE {
    text id PK
    text title
  }
  LINK {
    text id PK
    text space_id FK
    text token_hash
  }
  GUEST {
    text id PK
    text link_id FK
  }
  PROMPT {
    text id PK
    text guest_id FK
    text body
  }
  SPACE ||--o{ LINK : issues
  LINK ||--o{ GUEST : admits
  GUEST ||--o{ PROMPT : sends
  SPACE ||--o{ PROMPT : "audits")"},
  };
  return kSamples;
}

// A flowchart of `nodes` nodes in a few layers with cross links, for the benchmark.
inline std::string generated_flowchart(int nodes) {
  std::string s = "flowchart TD\n";
  for (int i = 1; i < nodes; ++i) {
    int parent = (i - 1) / 3;
    s += "  n" + std::to_string(parent) + " --> n" + std::to_string(i) + "[Step " + std::to_string(i) + "]\n";
    if (i % 7 == 0 && i > 10) s += "  n" + std::to_string(i) + " --> n" + std::to_string(i - 9) + "\n";
  }
  return s;
}

inline std::string generated_sequence(int messages) {
  std::string s = "sequenceDiagram\n  participant A as Client\n  participant B as Gateway\n  participant C as Service\n"
                  "  participant D as Store\n";
  const char* names[] = {"A", "B", "C", "D"};
  for (int i = 0; i < messages; ++i) {
    const char* from = names[i % 4];
    const char* to = names[(i * 3 + 1) % 4];
    s += std::string("  ") + from + (i % 2 ? "-->>" : "->>") + to + ": message " + std::to_string(i) + "\n";
  }
  return s;
}

}  // namespace veknative::diagram::testing
