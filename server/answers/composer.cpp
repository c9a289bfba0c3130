/*
 * Composes interview answers locally, without any external service. classify_question matches the
 * normalised question against phrase lists in a fixed priority and picks a QuestionKind.
 * Composition then fills that kind's sentence templates, in English or Spanish, with the
 * candidate's name, role, company, skills and latest job, and uses generic wording where the
 * context is empty. Composer first widens short follow-ups with the previous user turn from
 * history, then streams the sentences to the sink a few words at a time. A built-in glossary gives
 * definitions for technical questions.
 */
#include "answers/composer.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "answers/question_detector.h"

namespace quillbay::server::answers {
namespace {

// Plain substring search with no word boundaries, so "fail" also matches "failed" and "failure".
bool has(const std::string& text, std::string_view phrase) { return text.find(phrase) != std::string::npos; }

// The array-reference parameter lets N be deduced from the constexpr phrase lists below.
template <std::size_t N>
bool has_any(const std::string& text, const std::string_view (&phrases)[N]) {
  return std::any_of(std::begin(phrases), std::end(phrases), [&](std::string_view p) { return has(text, p); });
}

// One glossary concept: `name` is what glossary_topic reports, and `en` and `es` are the answer
// text for each language.
struct GlossaryEntry {
  std::string_view name;
  std::vector<std::string_view> keys;  // normalised phrases that name the concept
  std::string_view en;
  std::string_view es;
};

// Built once, on first use, as a function-local static. Order matters because find_glossary
// returns the first entry with a matching key. A question containing both "sql" and "index" as
// words matches two entries, and the database index entry wins by coming first.
const std::vector<GlossaryEntry>& glossary() {
  static const std::vector<GlossaryEntry> entries = {
      {"REST API", {"rest api", "restful", "api rest", "rest"},
       "A REST API exposes resources through URLs and standard HTTP methods (GET, POST, PUT, DELETE); each request is stateless and carries everything the server needs, which makes the service easy to cache and scale.",
       "Una API REST expone recursos mediante URLs y los métodos estándar de HTTP (GET, POST, PUT, DELETE); cada petición es independiente y lleva todo lo que el servidor necesita, lo que facilita el caché y la escalabilidad."},
      {"microservices", {"microservice", "microservicio"},
       "Microservices split an application into small services that own one business capability and its data, deploy independently and talk over the network; you gain independent scaling and releases at the cost of distributed-systems complexity.",
       "Los microservicios dividen una aplicación en servicios pequeños, cada uno dueño de una capacidad de negocio y de sus datos, que se despliegan por separado y se comunican por red; se gana escalado y despliegue independientes a cambio de la complejidad de un sistema distribuido."},
      {"database index", {"index", "indice", "índice"},
       "A database index is an auxiliary structure, usually a B-tree, that lets the engine find rows without scanning the whole table; it speeds up reads and costs extra storage and slower writes.",
       "Un índice de base de datos es una estructura auxiliar, normalmente un árbol B, que permite encontrar filas sin recorrer toda la tabla; acelera las lecturas a costa de espacio y de escrituras más lentas."},
      {"SQL and NoSQL", {"nosql", "sql"},
       "SQL databases keep data in related tables with a fixed schema and ACID transactions; NoSQL stores (documents, key-value, wide-column, graphs) trade some of those guarantees for flexible schemas and horizontal scale. The choice follows the access patterns and the consistency the data needs.",
       "Las bases SQL guardan los datos en tablas relacionadas con esquema fijo y transacciones ACID; las NoSQL (documentos, clave-valor, columnas, grafos) ceden parte de esas garantías a cambio de esquemas flexibles y escalado horizontal. La elección depende de los patrones de acceso y de la consistencia que necesitan los datos."},
      {"polymorphism", {"polymorphism", "polimorfismo"},
       "Polymorphism lets code work with an interface while each type supplies its own behaviour, so new types can be added without changing the callers.",
       "El polimorfismo permite que el código trabaje con una interfaz mientras cada tipo aporta su propio comportamiento, de modo que se pueden añadir tipos nuevos sin cambiar a quien los usa."},
      {"dependency injection", {"dependency injection", "inyección de dependencias", "inyeccion de dependencias"},
       "Dependency injection means a component receives its collaborators from outside instead of creating them, which keeps it decoupled and lets tests pass in real or lightweight implementations.",
       "La inyección de dependencias consiste en que un componente recibe sus colaboradores desde fuera en lugar de crearlos, lo que lo mantiene desacoplado y facilita las pruebas."},
      {"CAP theorem", {"cap theorem", "teorema cap"},
       "The CAP theorem says that when a network partition happens a distributed system must choose between consistency and availability; in practice you decide, per operation, which one the business can give up for a while.",
       "El teorema CAP dice que ante una partición de red un sistema distribuido debe elegir entre consistencia y disponibilidad; en la práctica se decide, por operación, cuál de las dos puede ceder el negocio durante un tiempo."},
      {"Big O notation", {"big o", "complexity", "complejidad"},
       "Big O notation describes how the running time or memory of an algorithm grows with the input size, ignoring constants: O(1) constant, O(log n) like binary search, O(n) a single pass, O(n log n) good sorting, O(n²) nested loops.",
       "La notación Big O describe cómo crece el tiempo o la memoria de un algoritmo con el tamaño de la entrada, sin constantes: O(1) constante, O(log n) como la búsqueda binaria, O(n) una pasada, O(n log n) una buena ordenación, O(n²) bucles anidados."},
      {"caching", {"cache", "caching", "caché"},
       "Caching keeps copies of expensive results close to where they are needed; the hard parts are choosing what to cache, how long it stays valid and how to invalidate it when the source changes.",
       "El caché guarda copias de resultados costosos cerca de donde se usan; lo difícil es elegir qué guardar, cuánto tiempo es válido y cómo invalidarlo cuando cambia el origen."},
      {"load balancing", {"load balanc", "balanceo de carga", "balanceador"},
       "Load balancing spreads requests over several instances, by round robin, least connections or hashing, and takes unhealthy instances out of rotation, which gives both capacity and resilience.",
       "El balanceo de carga reparte las peticiones entre varias instancias, por turnos, por menor número de conexiones o por hash, y retira las instancias que fallan, lo que aporta capacidad y resiliencia."},
      {"CI/CD", {"ci cd", "continuous integration", "continuous delivery", "continuous deployment", "integración continua", "integracion continua"},
       "CI/CD means every change is built and tested automatically on integration, and delivered to production through an automated, repeatable pipeline, so releases become small, frequent and low-risk.",
       "CI/CD significa que cada cambio se compila y prueba automáticamente al integrarse y llega a producción por un proceso automatizado y repetible, de modo que las entregas son pequeñas, frecuentes y de bajo riesgo."},
      {"unit testing", {"unit test", "pruebas unitarias", "testing", "tdd"},
       "Unit tests check one small piece of behaviour in isolation, quickly and deterministically; together with integration tests they let a team change code with confidence.",
       "Las pruebas unitarias comprueban una pieza pequeña de comportamiento de forma aislada, rápida y determinista; junto con las pruebas de integración permiten cambiar el código con confianza."},
      {"containers", {"docker", "container", "contenedor", "kubernetes"},
       "Containers package an application with its dependencies into an image that runs the same everywhere; an orchestrator such as Kubernetes schedules them, restarts them and scales them.",
       "Los contenedores empaquetan una aplicación con sus dependencias en una imagen que se ejecuta igual en cualquier sitio; un orquestador como Kubernetes los programa, los reinicia y los escala."},
      {"Agile and Scrum", {"agile", "scrum", "ágil", "agil"},
       "Agile teams deliver in short iterations and adapt to feedback; Scrum organises that into sprints with planning, daily stand-ups, a review and a retrospective, with a product owner prioritising the backlog.",
       "Los equipos ágiles entregan en iteraciones cortas y se adaptan a lo que aprenden; Scrum lo organiza en sprints con planificación, reunión diaria, revisión y retrospectiva, y un product owner que prioriza el backlog."},
      {"race conditions", {"race condition", "concurrency", "concurrencia", "condición de carrera"},
       "A race condition happens when the result depends on the timing of concurrent operations on shared state; it is prevented with locks, atomic operations, immutability or by giving each piece of state a single owner.",
       "Una condición de carrera ocurre cuando el resultado depende del orden en que operaciones concurrentes tocan un estado compartido; se evita con bloqueos, operaciones atómicas, inmutabilidad o dando a cada estado un único dueño."},
      {"machine learning", {"machine learning", "aprendizaje automático", "aprendizaje automatico"},
       "Machine learning builds models that learn patterns from data instead of being programmed rule by rule; the work is mostly in the data, the choice of metric and validating that the model generalises.",
       "El aprendizaje automático construye modelos que aprenden patrones de los datos en lugar de programar regla por regla; el trabajo está sobre todo en los datos, en la métrica elegida y en validar que el modelo generaliza."},
  };
  return entries;
}

const GlossaryEntry* find_glossary(const std::string& norm) {
  // Padding with spaces lets the first and last words of the question match whole-word needles.
  const std::string padded = " " + norm + " ";
  for (const auto& entry : glossary()) {
    for (std::string_view key : entry.keys) {
      // Short keys ("sql", "rest", "index") must be whole words; longer ones may be stems.
      const std::string needle = key.size() <= 5 ? " " + std::string(key) + " " : " " + std::string(key);
      if (has(padded, needle)) return &entry;
    }
  }
  return nullptr;
}

// Phrase lists for classify_question, matched as substrings of the normalised question. The order
// of the checks there decides which list wins.
constexpr std::string_view kForInterviewer[] = {"questions for us", "questions for me", "anything you want to ask",
                                                "anything you'd like to ask", "any questions", "preguntas para",
                                                "alguna pregunta", "algo que quieras preguntar"};
constexpr std::string_view kSalary[] = {"salary", "compensation", "pay", "how much do you expect", "salario", "sueldo",
                                        "pretensiones", "remuneración", "remuneracion", "expectativas económicas"};
constexpr std::string_view kWeakness[] = {"weakness", "weak point", "area to improve", "areas to improve", "improve on",
                                          "debilidad", "punto débil", "punto debil", "área de mejora", "defecto"};
constexpr std::string_view kStrength[] = {"strength", "strong point", "good at", "best qualit", "fortaleza",
                                          "punto fuerte", "puntos fuertes", "virtud", "mejores cualidades"};
constexpr std::string_view kWhyCompany[] = {"work here", "work for us", "work with us", "join us", "our company",
                                            "this company", "why us", "about us", "trabajar aquí", "trabajar aqui",
                                            "con nosotros", "nuestra empresa", "esta empresa", "por qué nosotros"};
constexpr std::string_view kWhyRole[] = {"this role", "this position", "this job", "the role", "the position",
                                         "interested in", "motivat", "apply", "este puesto", "este cargo", "este rol",
                                         "el puesto", "te motiva", "te interesa", "postulas", "postular"};
constexpr std::string_view kAboutYourself[] = {"about yourself", "introduce yourself", "your background",
                                               "your resume", "your cv", "who are you", "sobre ti", "de ti mismo",
                                               "preséntate", "presentate", "tu trayectoria", "quién eres",
                                               "quien eres", "tu perfil"};
// Behavioural cues also veto the experience and technical kinds, so "tell me about a time you
// worked with kafka" is classed as behavioural.
constexpr std::string_view kBehavioral[] = {"a time", "a situation", "an example", "example of", "a project", "conflict",
                                            "disagree", "fail", "mistake", "difficult", "challenge", "deadline",
                                            "pressure", "led a", "una vez", "una situación", "una situacion",
                                            "un ejemplo", "un momento", "un proyecto", "conflicto", "desacuerdo",
                                            "error", "fracaso", "difícil", "dificil", "reto", "desafío", "desafio",
                                            "presión", "presion", "plazo"};

// Each marker ends in a space, so the topic starts at the next word.
constexpr std::string_view kExperienceWith[] = {"experience with ", "experience in ", "experience using ",
                                                "worked with ", "familiar with ", "experiencia con ",
                                                "experiencia en ", "trabajado con ", "trabajado en ",
                                                "experiencia tienes con ", "experiencia tienes en ",
                                                "conocimientos de ", "conocimientos en "};

// What a question asks the candidate's experience of ("databases" in "tell me about your
// experience with databases"), at most a few words; empty when it asks nothing of the kind.
std::string experience_topic(const std::string& norm) {
  // Markers are tried in list order, and the first one present wins wherever it occurs in the
  // text.
  for (std::string_view marker : kExperienceWith) {
    const auto at = norm.find(marker);
    if (at == std::string::npos) continue;
    std::string topic = norm.substr(at + marker.size());
    std::size_t end = 0;
    // Stops at the fifth space found after position 0, keeping at most five words. "a b c d e f g"
    // is cut at index 9 to "a b c d e", and a shorter tail is kept whole.
    for (int words = 0; words < 5 && end != std::string::npos; ++words) end = topic.find(' ', end + 1);
    if (end != std::string::npos) topic.resize(end);
    // A marker at the very end leaves an empty topic, which classify_question treats as no
    // experience question.
    return topic;
  }
  return {};
}

// Words and phrases in the session's language.
struct Words {
  Language language;
  // Returns a view of one of the two literals; callers wrap it in std::string before
  // concatenating.
  std::string_view operator()(std::string_view en, std::string_view es) const {
    return language == Language::kEnglish ? en : es;
  }
};

// Joins the first `count` items with commas and a final "and" or "y": {Go, SQL, Docker, AWS} with
// count 3 gives "Go, SQL and Docker". A single item stands alone, and an empty list gives "".
std::string list_of(const std::vector<std::string>& items, std::size_t count, Language language) {
  std::string out;
  const std::size_t n = std::min(count, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += i + 1 == n ? (language == Language::kEnglish ? " and " : " y ") : ", ";
    out += items[i];
  }
  return out;
}

// The first sentence of a text, without its final full stop and with a lower-case start,
// so that it reads inside another sentence.
std::string first_sentence(const std::string& text) {
  // Cuts at the first '.' or newline, so "Built APIs. Led a team" gives "Built APIs". A dot inside
  // a word, as in "Node.js", also ends it. Text with neither is kept whole.
  std::string out = text.substr(0, std::min(text.find_first_of(".\n"), text.size()));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Lowers the first letter only when the second is not upper-case. "Built APIs" becomes "built
  // APIs", while "AWS migration" keeps its acronym.
  if (out.size() > 1 && out[0] >= 'A' && out[0] <= 'Z' && !(out[1] >= 'A' && out[1] <= 'Z')) {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}

std::string lower_ascii(std::string text) {
  // Only ASCII bytes are lowered, so the UTF-8 bytes of a letter such as "É" pass unchanged.
  // Taking unsigned char keeps std::tolower from receiving negative values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return text;
}

// Skills of the candidate that the job description asks for.
std::vector<std::string> matching_skills(const AnswerContext& context) {
  std::vector<std::string> out;
  const std::string description = lower_ascii(context.job_description);
  for (const auto& skill : context.skills) {
    // A case-insensitive substring test, in the order of the skills list. Skill "Python" matches a
    // description that mentions "python scripting".
    if (!description.empty() && has(description, lower_ascii(skill))) out.push_back(skill);
  }
  return out;
}

// Writes one answer as a list of sentences.
class Composition {
 public:
  // Keeps a reference to the request, which must outlive this object. Composer builds and uses it
  // within a single statement.
  explicit Composition(const AnswerRequest& request) : request_(request), w_{request.language} {}

  // Meant to be called once, since the sentences are moved out at the end. In practice mode the
  // feedback sentences come before the answer itself.
  std::vector<std::string> compose(QuestionKind kind) {
    if (request_.mode == AnswerMode::kPractice) practice_feedback();
    switch (kind) {
      case QuestionKind::kAboutYourself: about_yourself(); break;
      case QuestionKind::kBehavioral: behavioral(); break;
      case QuestionKind::kStrengths: strengths(); break;
      case QuestionKind::kWeaknesses: weaknesses(); break;
      case QuestionKind::kWhyCompany: why_company(); break;
      case QuestionKind::kWhyRole: why_role(); break;
      case QuestionKind::kSalary: salary(); break;
      case QuestionKind::kExperience: experience(); break;
      case QuestionKind::kTechnical: technical(); break;
      case QuestionKind::kQuestionsForInterviewer: questions_for_interviewer(); break;
      case QuestionKind::kGeneral: general(); break;
    }
    return std::move(sentences_);
  }

 private:
  const AnswerContext& c() const { return request_.context; }
  bool english() const { return request_.language == Language::kEnglish; }
  // An empty target role or company name falls back to a generic phrase, so the templates always
  // read as whole sentences.
  std::string role() const { return c().target_role.empty() ? std::string(w_("this role", "este puesto")) : c().target_role; }
  std::string company() const {
    return c().company_name.empty() ? std::string(w_("your team", "su equipo")) : c().company_name;
  }
  // The résumé lists the most recent job first, so the latest job is entry 0. Returns null when
  // there is no experience.
  const AnswerContext::Experience* latest() const { return c().experience.empty() ? nullptr : &c().experience[0]; }
  // Up to `n` skills in list order, joined in the session's language.
  std::string skills(std::size_t n) const { return list_of(c().skills, n, request_.language); }
  // Sentences are kept in the order they are said; compose returns them as they are.
  void say(std::string sentence) { sentences_.push_back(std::move(sentence)); }

  // "as Backend Engineer at Acme (2021–2024)"
  std::string where_i_worked(const AnswerContext::Experience& job) const {
    // Without a role the phrase becomes "as part of the team". The company and period are appended
    // only when present.
    std::string out = std::string(w_("as ", "como ")) + (job.role.empty() ? std::string(w_("part of the team", "parte del equipo")) : job.role);
    if (!job.company.empty()) out += std::string(w_(" at ", " en ")) + job.company;
    if (!job.period.empty()) out += " (" + job.period + ")";
    return out;
  }

  // Adds nothing when there is no experience, so every template can call it unconditionally.
  void experience_line() {
    if (const auto* job = latest()) {
      std::string line = std::string(w_("Most recently I worked ", "Recientemente trabajé ")) + where_i_worked(*job);
      if (!job->description.empty()) line += std::string(w_(", where I ", ", donde ")) + first_sentence(job->description);
      say(line + ".");
    }
  }

  // Prefers up to three skills the job description asks for. Otherwise it offers the first three
  // skills, and with no skills it says nothing.
  void fit_line() {
    const auto matches = matching_skills(c());
    if (!matches.empty()) {
      say(std::string(w_("The role asks for ", "El puesto pide ")) + list_of(matches, 3, request_.language) +
          std::string(w_(", which is exactly what I have been doing.", ", que es justo lo que he estado haciendo.")));
    } else if (!c().skills.empty()) {
      say(std::string(w_("I would bring ", "Aportaría ")) + skills(3) + std::string(w_(" to ", " a ")) + role() +
          std::string(w_(" from day one.", " desde el primer día.")));
    }
  }

  void about_yourself() {
    std::string opening = c().full_name.empty() ? std::string(w_("I am ", "Soy ")) + (english() ? "a " : "") + role()
                                                : std::string(w_("I'm ", "Soy ")) + c().full_name;
    if (!c().summary.empty()) opening += ", " + first_sentence(c().summary);
    say(opening + ".");
    experience_line();
    // Lists up to four skills here, one more than the other templates use.
    if (!c().skills.empty()) say(std::string(w_("My core skills are ", "Mis principales habilidades son ")) + skills(4) + ".");
    fit_line();
    say(std::string(w_("That is why I'm excited about ", "Por eso me entusiasma ")) + role() +
        std::string(w_(" at ", " en ")) + company() + ".");
  }

  void behavioral() {
    // Cues are looked for in the normalised question, which for a follow-up also holds the earlier
    // question.
    const std::string q = normalize_utterance(request_.question);
    const auto* job = latest();
    // The first two skills fill the action sentence, and generic qualities stand in when the
    // candidate lists fewer.
    const std::string skill_a = c().skills.empty() ? std::string(w_("clear communication", "la comunicación clara")) : c().skills[0];
    const std::string skill_b = c().skills.size() > 1 ? c().skills[1] : std::string(w_("careful planning", "una buena planificación"));
    std::string situation = std::string(w_("Situation: ", "Situación: "));
    // Without experience the situation sentence stays generic instead of naming a job.
    situation += job ? std::string(w_("When I was working ", "Cuando trabajaba ")) + where_i_worked(*job)
                     : std::string(w_("In a recent project", "En un proyecto reciente"));
    if (job && !job->description.empty()) situation += std::string(w_(", where I ", ", donde ")) + first_sentence(job->description);
    say(situation + ".");
    // The story is chosen in this order: conflict, failure, pressure, then a generic one. A
    // question that names both a conflict and a deadline gets the conflict story.
    const bool conflict = has(q, "conflict") || has(q, "disagree") || has(q, "conflicto") || has(q, "desacuerdo");
    const bool failure = has(q, "fail") || has(q, "mistake") || has(q, "error") || has(q, "fracaso");
    const bool pressure = has(q, "deadline") || has(q, "pressure") || has(q, "plazo") || has(q, "presión") || has(q, "presion");
    if (conflict) {
      say(std::string(w_("Task: two colleagues and I disagreed on how to approach a key delivery, and I had to get us aligned without losing time.",
                         "Tarea: un compañero y yo no coincidíamos en cómo abordar una entrega clave y tenía que alinearnos sin perder tiempo.")));
      say(std::string(w_("Action: I met them one to one, listened to their reasons, wrote down the options with their trade-offs and proposed a small experiment, using ",
                         "Acción: hablé con él a solas, escuché sus razones, puse por escrito las opciones con sus ventajas y propuse una prueba pequeña, apoyándome en ")) +
          skill_a + std::string(w_(" to make the decision objective.", " para que la decisión fuera objetiva.")));
      say(std::string(w_("Result: we agreed within a week, shipped on time and kept a good working relationship; I learnt to bring data to disagreements early.",
                         "Resultado: llegamos a un acuerdo en una semana, entregamos a tiempo y mantuvimos una buena relación; aprendí a llevar datos a los desacuerdos desde el principio.")));
    } else if (failure) {
      say(std::string(w_("Task: a release I owned had a defect that reached users, and I was responsible for fixing it and preventing a repeat.",
                         "Tarea: una entrega a mi cargo tuvo un defecto que llegó a los usuarios y yo era responsable de corregirlo y de evitar que se repitiera.")));
      say(std::string(w_("Action: I owned the mistake openly, rolled back, found the root cause and added automated checks with ",
                         "Acción: asumí el error abiertamente, revertí el cambio, encontré la causa raíz y añadí comprobaciones automáticas con ")) +
          skill_b + ".");
      say(std::string(w_("Result: the fix was out the same day, the same kind of defect has not happened again, and the team adopted the checks.",
                         "Resultado: la corrección salió el mismo día, ese tipo de defecto no se ha repetido y el equipo adoptó las comprobaciones.")));
    } else if (pressure) {
      say(std::string(w_("Task: we had a fixed deadline and the scope was larger than the time available.",
                         "Tarea: teníamos una fecha fija y el alcance era mayor que el tiempo disponible.")));
      say(std::string(w_("Action: I split the work into must-haves and nice-to-haves, agreed priorities with the stakeholders and focused the team, using ",
                         "Acción: separé lo imprescindible de lo deseable, acordé prioridades con los interesados y enfoqué al equipo, usando ")) +
          skill_a + std::string(w_(" and ", " y ")) + skill_b + ".");
      say(std::string(w_("Result: we delivered the essential scope on time and the rest two weeks later, with no quality issues.",
                         "Resultado: entregamos lo esencial a tiempo y el resto dos semanas después, sin problemas de calidad.")));
    } else {
      say(std::string(w_("Task: I was responsible for taking the work from the problem to a result the business could measure.",
                         "Tarea: era responsable de llevar el trabajo desde el problema hasta un resultado medible para el negocio.")));
      say(std::string(w_("Action: I broke the problem down, set clear milestones and applied ", "Acción: dividí el problema, fijé hitos claros y apliqué ")) +
          skill_a + std::string(w_(" and ", " y ")) + skill_b + std::string(w_(", keeping everyone informed.", ", manteniendo a todos informados.")));
      say(std::string(w_("Result: we met the goal and the approach became the team's standard; it is the same way I would work in ",
                         "Resultado: cumplimos el objetivo y el enfoque se convirtió en el estándar del equipo; es como trabajaría en ")) +
          role() + ".");
    }
  }

  void strengths() {
    // Falls back to three generic strengths when the candidate lists no skills.
    if (c().skills.empty()) {
      say(std::string(w_("My main strengths are ownership, learning quickly and communicating clearly.",
                         "Mis principales fortalezas son la responsabilidad, aprender rápido y comunicarme con claridad.")));
    } else {
      say(std::string(w_("My main strengths are ", "Mis principales fortalezas son ")) + skills(3) + ".");
    }
    experience_line();
    fit_line();
  }

  // The weakness story is fixed. Only the middle sentence changes, to name the latest job when
  // there is one.
  void weaknesses() {
    say(std::string(w_("For a long time I found it hard to delegate: I preferred to do the difficult parts myself.",
                        "Durante un tiempo me costó delegar: prefería hacer yo mismo las partes difíciles.")));
    if (const auto* job = latest()) {
      say(std::string(w_("Working ", "Trabajando ")) + where_i_worked(*job) +
          std::string(w_(" I saw that it slowed the team down, so I started pairing, documenting decisions and handing over whole pieces of work.",
                         " vi que eso frenaba al equipo, así que empecé a trabajar en pareja, a documentar decisiones y a entregar piezas completas de trabajo.")));
    } else {
      say(std::string(w_("I saw that it slowed the team down, so I started pairing, documenting decisions and handing over whole pieces of work.",
                         "Vi que eso frenaba al equipo, así que empecé a trabajar en pareja, a documentar decisiones y a entregar piezas completas de trabajo.")));
    }
    say(std::string(w_("Today I delegate by default and review early, which frees me to focus on what matters most for ",
                        "Hoy delego por defecto y reviso pronto, lo que me deja centrarme en lo que más importa para ")) + role() + ".");
  }

  // Puts the company first, then fit and experience, unlike about_yourself, which starts from the
  // person.
  void why_company() {
    say(std::string(w_("I want to join ", "Quiero unirme a ")) + company() +
        std::string(w_(" because the work described for ", " porque el trabajo descrito para ")) + role() +
        std::string(w_(" is the kind of problem I enjoy and have solved before.", " es el tipo de problema que disfruto y que ya he resuelto antes.")));
    fit_line();
    experience_line();
    say(std::string(w_("I'm looking for a place where I can grow with the team and have a visible impact, and that is what I see here.",
                        "Busco un lugar donde crecer con el equipo y tener un impacto visible, y eso es lo que veo aquí.")));
  }

  void why_role() {
    say(role() + std::string(w_(" is the natural next step for me.", " es el siguiente paso natural para mí.")));
    experience_line();
    fit_line();
    say(std::string(w_("It combines what I do best with what I want to learn next.", "Combina lo que mejor hago con lo que quiero aprender a continuación.")));
  }

  // States no figure: it refers to the usual market range and asks for the budgeted range.
  void salary() {
    say(std::string(w_("Based on my experience and the market for ", "Según mi experiencia y el mercado para ")) + role() +
        std::string(w_(", I'm looking for a competitive package in line with the usual range for this level.",
                       ", busco un paquete competitivo acorde con el rango habitual para este nivel.")));
    say(std::string(w_("I'm flexible and would like to understand the full picture — base, bonus and benefits — and what range you have budgeted for the role.",
                        "Soy flexible y me gustaría conocer el paquete completo —fijo, variable y beneficios— y el rango que tienen previsto para el puesto.")));
  }

  void experience() {
    const std::string topic = experience_topic(normalize_utterance(request_.question));
    say(std::string(w_("I have hands-on experience with ", "Tengo experiencia práctica con ")) + topic + ".");
    experience_line();
    // Skills that name the topic, or that the topic names ("PostgreSQL" for "postgresql databases").
    std::vector<std::string> related;
    for (const auto& skill : c().skills) {
      const std::string name = lower_ascii(skill);
      // A skill is related when its lower-cased name appears as whole words in the topic, or when
      // it contains the topic. Topic "sql" matches skill "PostgreSQL" through the second test.
      // One-letter skills are skipped.
      if (name.size() >= 2 && (has(" " + topic + " ", " " + name + " ") || has(name, topic))) related.push_back(skill);
    }
    if (!related.empty()) {
      say(std::string(w_("In particular I have worked with ", "En concreto he trabajado con ")) +
          list_of(related, 3, request_.language) + ".");
    } else if (!c().skills.empty()) {
      say(std::string(w_("I have combined it with ", "Lo he combinado con ")) + skills(3) + ".");
    }
    // Quotes the first sentence of the job description when there is one.
    if (!c().job_description.empty()) {
      say(std::string(w_("It is also at the heart of this role: ", "Es también clave en este puesto: ")) +
          first_sentence(c().job_description) + ".");
    }
    // Closes on the role and company, both with generic fallbacks.
    say(std::string(w_("That is the experience I would bring to ", "Es la experiencia que aportaría a ")) + role() +
        std::string(w_(" at ", " en ")) + company() + ".");
  }

  void technical() {
    const GlossaryEntry* entry = find_glossary(normalize_utterance(request_.question));
    // When no glossary entry matches, the answer is the general one.
    if (entry == nullptr) return general();
    say(std::string(english() ? entry->en : entry->es));
    if (const auto* job = latest()) {
      // Mentions up to two skills only when the candidate has any.
      say(std::string(w_("In practice, ", "En la práctica, ")) + std::string(w_("working ", "trabajando ")) + where_i_worked(*job) +
          std::string(w_(" I applied this", " lo apliqué")) +
          (c().skills.empty() ? std::string() : std::string(w_(" together with ", " junto con ")) + skills(2)) + ".");
    }
    say(std::string(w_("The key is to choose it for a concrete reason and measure the effect.",
                        "La clave es elegirlo por una razón concreta y medir el efecto.")));
  }

  // Three fixed questions to ask back, personalised only by role and company.
  void questions_for_interviewer() {
    say(std::string(w_("Yes, thank you. What would success look like in the first six months for ",
                        "Sí, gracias. ¿Cómo sería el éxito en los primeros seis meses para ")) + role() + "?");
    say(std::string(w_("What are the biggest challenges the team at ", "¿Cuáles son los mayores retos que tiene el equipo en ")) + company() +
        std::string(w_(" is facing right now?", " ahora mismo?")));
    say(std::string(w_("And how does the team work day to day: planning, reviews and how decisions are made?",
                        "¿Y cómo trabaja el equipo en el día a día: planificación, revisiones y toma de decisiones?")));
  }

  // Answers questions no rule recognised, still drawing on experience and skills when present.
  void general() {
    say(std::string(w_("Good question.", "Buena pregunta.")));
    experience_line();
    if (!c().skills.empty()) {
      say(std::string(w_("I would approach it with ", "Lo abordaría con ")) + skills(3) +
          std::string(w_(", starting from the goal, agreeing on priorities and checking the result with data.",
                         ", partiendo del objetivo, acordando prioridades y comprobando el resultado con datos.")));
    } else {
      say(std::string(w_("I would start from the goal, agree on priorities and check the result with data.",
                          "Empezaría por el objetivo, acordaría prioridades y comprobaría el resultado con datos.")));
    }
    say(std::string(w_("That is how I would contribute to ", "Así es como contribuiría a ")) + company() + ".");
  }

  void practice_feedback() {
    const std::string answer = normalize_utterance(request_.user_answer);
    const auto words = static_cast<std::size_t>(std::count(answer.begin(), answer.end(), ' ') + (answer.empty() ? 0 : 1));
    // Any ASCII digit counts as a number, while a spelled-out "three" does not.
    const bool has_number = std::any_of(answer.begin(), answer.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (words < 25) {
      say(std::string(w_("Your answer was short: add a concrete example and its result.",
                          "Tu respuesta fue breve: añade un ejemplo concreto y su resultado.")));
    } else {
      say(std::string(w_("Good length; make the structure explicit (situation, action, result).",
                          "Buena extensión; haz explícita la estructura (situación, acción, resultado).")));
    }
    if (!has_number) say(std::string(w_("Quantify the impact with a number.", "Cuantifica el impacto con una cifra.")));
    // Ends with a lead-in, after which compose adds the suggested answer.
    say(std::string(w_("A stronger answer:", "Una respuesta más sólida:")));
  }

  // Borrowed from the caller; must stay alive while compose runs.
  const AnswerRequest& request_;
  // Picks the English or Spanish variant of every phrase.
  Words w_;
  // Filled by say() and moved out by compose.
  std::vector<std::string> sentences_;
};

// A short follow-up ("why?", "¿por ejemplo?") is answered as the question before it.
std::string effective_question(const AnswerRequest& request) {
  const std::string norm = normalize_utterance(request.question);
  // Four or more words (three spaces) count as a full question and are used unchanged.
  if (std::count(norm.begin(), norm.end(), ' ') >= 3) return request.question;
  for (auto turn = request.history.rbegin(); turn != request.history.rend(); ++turn) {
    // Prefixes the latest user turn that differs from the question, skipping a history entry that
    // repeats it. With history "Tell me about a conflict" and question "why?", the effective
    // question is "Tell me about a conflict why?".
    if (turn->from_user && normalize_utterance(turn->text) != norm) return turn->text + " " + request.question;
  }
  // With no usable earlier turn, the short question stands alone.
  return request.question;
}

// Has no state, so one instance can serve every session at once.
class Composer final : public AnswerEngine {
 public:
  Result<std::string> answer(const AnswerRequest& request, const ChunkSink& sink) override {
    AnswerRequest effective = request;
    effective.question = effective_question(request);
    // Classification and composition both use the widened question, so a follow-up gets the kind
    // of the question before it.
    const auto sentences = Composition(effective).compose(classify_question(effective.question));
    // Sentences stream a few words at a time, the way a generated answer arrives.
    constexpr int kWordsPerChunk = 4;
    std::string whole;
    // Each sentence is split into chunks in turn, in the order compose produced them.
    for (std::size_t s = 0; s < sentences.size(); ++s) {
      // Sentences are joined by one space, with none after the last.
      const std::string sentence = sentences[s] + (s + 1 < sentences.size() ? " " : "");
      std::size_t start = 0;
      while (start < sentence.size()) {
        std::size_t end = start;
        for (int words = 0; words < kWordsPerChunk && end < sentence.size(); ++words) {
          end = sentence.find(' ', end);
          end = end == std::string::npos ? sentence.size() : end + 1;
        }
        // A view into `sentence`, valid only until the next loop pass, so it is copied into
        // `whole` right away.
        const std::string_view chunk = std::string_view(sentence).substr(start, end - start);
        // A refused chunk ends the answer with an error; chunks already sent stay with the caller.
        if (!sink(chunk)) return Error{"the answer was stopped"};
        whole += chunk;
        start = end;
      }
    }
    // The returned text equals the concatenated chunks, as the AnswerEngine contract requires.
    return whole;
  }
  std::string_view name() const override { return "composer"; }
};

}  // namespace

// The first matching rule wins. "what salary do you expect in this role" is kSalary even though it
// also names the role.
QuestionKind classify_question(std::string_view question) {
  const std::string q = normalize_utterance(question);
  if (has_any(q, kForInterviewer)) return QuestionKind::kQuestionsForInterviewer;
  if (has_any(q, kSalary)) return QuestionKind::kSalary;
  if (has_any(q, kWeakness)) return QuestionKind::kWeaknesses;
  if (has_any(q, kStrength)) return QuestionKind::kStrengths;
  if (has_any(q, kWhyCompany)) return QuestionKind::kWhyCompany;
  if (has_any(q, kAboutYourself)) return QuestionKind::kAboutYourself;
  // Role phrases alone are not enough: the question must also contain "why", "qué", "que" or "por"
  // as substrings.
  if (has_any(q, kWhyRole) && (has(q, "why") || has(q, "qué") || has(q, "que") || has(q, "por"))) {
    return QuestionKind::kWhyRole;
  }
  // Experience and technical kinds apply only without behavioural cues. "what is a rest api" is
  // classed as technical.
  if (!experience_topic(q).empty() && !has_any(q, kBehavioral)) return QuestionKind::kExperience;
  if (find_glossary(q) != nullptr && !has_any(q, kBehavioral)) return QuestionKind::kTechnical;
  if (has_any(q, kBehavioral)) return QuestionKind::kBehavioral;
  return QuestionKind::kGeneral;
}

// Name of the matched glossary entry, or an empty string when none matches.
std::string glossary_topic(std::string_view question) {
  const GlossaryEntry* entry = find_glossary(normalize_utterance(question));
  return entry ? std::string(entry->name) : std::string();
}

// Each call returns a new, independent Composer.
std::unique_ptr<AnswerEngine> make_composer() { return std::make_unique<Composer>(); }

}  // namespace quillbay::server::answers
