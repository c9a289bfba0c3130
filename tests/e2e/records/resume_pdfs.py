"""Résumé PDFs for the tests and the extraction benchmark, drawn with cairo, with the data
each one shows (the answer the extraction should give).

Layouts differ on purpose: Spanish and English, one column and two (a sidebar beside the
main column), headings in capitals or not, with accents or without, periods on their own
line or on the title line, role before company and after it."""

import cairo

PAGE_W, PAGE_H = 595, 842  # A4 in points
FONT = "DejaVu Sans"


def _entry(company, role, period, bullets):
    return {"company": company, "role": role, "period": period, "description": "\n".join(bullets)}


RESUMES = [
    {
        "name": "es_one_column",
        "truth": {
            "fullName": "María José Fernández",
            "summary": "Ingeniera backend con ocho años de experiencia en sistemas de pagos y "
                       "servicios de alta disponibilidad.",
            "contact": {"email": "maria.fernandez@correo.es", "phone": "+34 612 345 678",
                        "location": "Madrid, España",
                        "linkedIn": "linkedin.com/in/mariajfernandez"},
            "skills": ["Go", "Java", "PostgreSQL", "Kubernetes", "Kafka"],
            "languages": ["Español (nativo)", "Inglés (C1)"],
            "certifications": ["Certified Kubernetes Administrator (CKA)"],
            "experience": [
                _entry("Banco Santander", "Ingeniera de Software Senior", "Mar 2019 – Presente",
                       ["Diseñé el servicio de conciliación en Go.",
                        "Reduje la latencia de pagos un 40%."]),
                _entry("Indra", "Desarrolladora Backend", "Ene 2015 – Feb 2019",
                       ["Mantuve APIs REST en Java."]),
            ],
            "education": [{"institution": "Universidad Politécnica de Madrid",
                           "degree": "Grado en Ingeniería Informática", "period": "2010 – 2014"}],
        },
        "layout": "one_column",
        "headings": {"summary": "PERFIL PROFESIONAL", "experience": "EXPERIENCIA LABORAL",
                     "education": "FORMACIÓN ACADÉMICA", "skills": "HABILIDADES",
                     "languages": "IDIOMAS", "certifications": "CERTIFICACIONES"},
        "entry_style": "role_dash_company",
    },
    {
        "name": "en_one_column",
        "truth": {
            "fullName": "John Smith",
            "summary": "Product-minded backend engineer who ships reliable billing systems.",
            "contact": {"email": "john.smith@example.com", "phone": "(415) 555-0134",
                        "location": "San Francisco, CA",
                        "linkedIn": "linkedin.com/in/johnsmith"},
            "skills": ["Python", "Rust", "AWS", "Terraform"],
            "languages": ["English", "Spanish (conversational)"],
            "certifications": ["AWS Certified Solutions Architect", "Google Cloud Professional Architect"],
            "experience": [
                _entry("Stripe", "Senior Backend Engineer", "Jan 2020 - Present",
                       ["Led the migration of billing to event sourcing.",
                        "Mentored four engineers."]),
                _entry("Acme Corp", "Software Developer", "Jun 2016 - Dec 2019",
                       ["Built internal tools for the sales team."]),
            ],
            "education": [{"institution": "Stanford University",
                           "degree": "Bachelor of Science in Computer Science",
                           "period": "2012 - 2016"}],
        },
        "layout": "one_column",
        "headings": {"summary": "Professional Summary", "experience": "Work Experience",
                     "education": "Education", "skills": "Technical Skills",
                     "languages": "Languages", "certifications": "Certifications"},
        "entry_style": "role_at_company_period",
    },
    {
        "name": "es_two_column",
        "truth": {
            "fullName": "Camila Andrea Rojas",
            "summary": "Analista de datos con experiencia en banca y comercio electrónico. "
                       "Me apasiona convertir datos en decisiones.",
            "contact": {"email": "camila.rojas@correo.co", "phone": "+57 300 123 4567",
                        "location": "Bogotá, Colombia",
                        "linkedIn": "linkedin.com/in/camilarojas"},
            "skills": ["SQL", "Python", "Power BI", "dbt"],
            "languages": ["Español (nativo)", "Inglés (B2)", "Portugués (A2)"],
            "certifications": ["Google Data Analytics", "Microsoft Power BI Data Analyst"],
            "experience": [
                _entry("Bancolombia", "Analista de Datos", "Feb 2021 – Actualidad",
                       ["Automaticé reportes de riesgo con dbt.",
                        "Creé tableros para la gerencia."]),
                _entry("Rappi", "Analista Junior", "Jul 2018 – Ene 2021",
                       ["Analicé la retención de clientes."]),
            ],
            "education": [{"institution": "Universidad de los Andes",
                           "degree": "Ingeniería Industrial", "period": "2013 – 2018"}],
        },
        "layout": "two_column",
        "headings": {"summary": "Sobre mí", "experience": "Trayectoria profesional",
                     "education": "Estudios", "skills": "Competencias",
                     "languages": "Idiomas", "certifications": "Cursos y certificaciones",
                     "contact": "Contacto"},
        "entry_style": "role_company_lines",
    },
    {
        "name": "en_two_column",
        "truth": {
            "fullName": "Priya Raman",
            "summary": "Site reliability engineer focused on observability and incident response.",
            "contact": {"email": "priya.raman@example.org", "phone": "+1 646 555 0199",
                        "location": "New York, NY",
                        "linkedIn": "linkedin.com/in/priyaraman"},
            "skills": ["Kubernetes", "Prometheus", "Go", "Linux"],
            "languages": ["English", "Tamil", "Hindi"],
            "certifications": ["Certified Kubernetes Administrator"],
            "experience": [
                _entry("Datadog", "Site Reliability Engineer", "Mar 2021 - Present",
                       ["Cut paging noise by half.", "Ran the incident review program."]),
                _entry("IBM", "Systems Administrator", "Sep 2017 - Feb 2021",
                       ["Managed a fleet of Linux servers."]),
            ],
            "education": [{"institution": "University of Michigan",
                           "degree": "Master of Science in Computer Engineering",
                           "period": "2015 - 2017"}],
        },
        "layout": "two_column",
        "headings": {"summary": "Profile", "experience": "Experience",
                     "education": "Education", "skills": "Skills",
                     "languages": "Languages", "certifications": "Licenses & Certifications",
                     "contact": "Contact"},
        "entry_style": "company_then_role",
    },
    {
        "name": "es_labelled_contact",
        "truth": {
            "fullName": "Javier Núñez Ortega",
            "summary": "Desarrollador full stack con foco en productos para logística.",
            "contact": {"email": "javier.nunez@correo.mx", "phone": "+52 55 1234 5678",
                        "location": "Ciudad de México, México",
                        "linkedIn": "linkedin.com/in/javiernunez"},
            "skills": ["TypeScript", "React", "Node.js", "MongoDB"],
            "languages": ["Español", "Inglés"],
            "certifications": ["Scrum Master Certificado (PSM I)"],
            "experience": [
                _entry("Mercado Libre", "Desarrollador Full Stack", "Abr 2020 – Actualidad",
                       ["Construí el panel de seguimiento de envíos."]),
                _entry("Kavak", "Programador Web", "Ago 2017 – Mar 2020",
                       ["Migré el sitio a React."]),
            ],
            "education": [{"institution": "Instituto Politécnico Nacional",
                           "degree": "Ingeniería en Sistemas Computacionales",
                           "period": "2012 – 2017"}],
        },
        "layout": "labelled",
        "headings": {"summary": "Resumen", "experience": "Experiencia",
                     "education": "Educación", "skills": "Conocimientos técnicos",
                     "languages": "Lenguas", "certifications": "Certificados"},
        "entry_style": "company_pipe_role_pipe_period",
    },
    {
        "name": "en_employment_history",
        "truth": {
            "fullName": "Emily Carter",
            "summary": "Engineering manager who grows teams and ships on time.",
            "contact": {"email": "emily.carter@example.net", "phone": "+44 20 7946 0958",
                        "location": "London, UK",
                        "linkedIn": "linkedin.com/in/emilycarter"},
            "skills": ["People management", "Roadmapping", "Java", "Kotlin"],
            "languages": ["English (native)", "French (B1)"],
            "certifications": ["Professional Scrum Master I"],
            "experience": [
                _entry("Monzo", "Engineering Manager", "May 2019 - Present",
                       ["Grew the payments team from four to twelve."]),
                _entry("Deliveroo", "Senior Software Engineer", "Jan 2015 - Apr 2019",
                       ["Owned the order dispatch service."]),
            ],
            "education": [{"institution": "University of Edinburgh",
                           "degree": "MSc Computer Science", "period": "2013 - 2014"}],
        },
        "layout": "labelled",
        "headings": {"summary": "About Me", "experience": "Employment History",
                     "education": "Academic Background", "skills": "Core Competencies",
                     "languages": "Language Skills", "certifications": "Certificates"},
        "entry_style": "company_pipe_role_pipe_period",
    },
]


class _Writer:
    """Draws lines top to bottom in one column, starting a new page when it is full."""

    def __init__(self, context, x, width, y=60):
        self.context, self.x, self.width, self.y = context, x, width, y

    def line(self, text, size=10, bold=False, gap=4):
        c = self.context
        c.select_font_face(FONT, cairo.FONT_SLANT_NORMAL,
                           cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
        c.set_font_size(size)
        words, current = text.split(" "), ""
        for word in words:  # wrap at the column's width
            candidate = (current + " " + word).strip()
            if current and c.text_extents(candidate).x_advance > self.width:
                self._draw(current, size, gap)
                current = word
            else:
                current = candidate
        self._draw(current, size, gap)

    def _draw(self, text, size, gap):
        if self.y + size > PAGE_H - 50:
            self.context.show_page()
            self.y = 60
        self.y += size
        self.context.move_to(self.x, self.y)
        self.context.show_text(text)
        self.y += gap

    def space(self, points=8):
        self.y += points


def _entries(w, items, style, education=False):
    for item in items:
        if education:
            w.line(item["degree"], bold=True)
            w.line(item["institution"])
            w.line(item["period"], size=9)
        elif style == "role_dash_company":
            w.line(f"{item['role']} — {item['company']}", bold=True)
            w.line(item["period"], size=9)
        elif style == "role_at_company_period":
            w.line(f"{item['role']} at {item['company']} | {item['period']}", bold=True)
        elif style == "role_company_lines":
            w.line(item["role"], bold=True)
            w.line(item["company"])
            w.line(item["period"], size=9)
        elif style == "company_pipe_role_pipe_period":
            w.line(f"{item['company']} | {item['role']} | {item['period']}", bold=True)
        else:  # company_then_role
            w.line(item["company"], bold=True)
            w.line(f"{item['role']} | {item['period']}")
        if not education:
            for bullet in item["description"].split("\n"):
                w.line("• " + bullet)
        w.space(6)


def _section(w, heading, size=12):
    w.space(6)
    w.line(heading, size=size, bold=True, gap=6)


def _main_column(w, resume, experience, with_lists):
    """Summary, experience, education (each in the résumé's own entry style), then skills and
    languages as comma-separated lines when `with_lists`, then certifications."""
    t, h = resume["truth"], resume["headings"]
    _section(w, h["summary"])
    w.line(t["summary"])
    _section(w, h["experience"])
    _entries(w, experience, resume["entry_style"])
    _section(w, h["education"])
    _entries(w, t["education"], resume["entry_style"], education=True)
    if with_lists:
        for key in ("skills", "languages"):
            _section(w, h[key])
            w.line(", ".join(t[key]))
    _section(w, h["certifications"])
    for cert in t["certifications"]:
        w.line("• " + cert)


def _labelled(w, resume, experience):
    """Every heading ends in a colon; contact, skills and languages as "Label: value" lines."""
    t, h = resume["truth"], resume["headings"]
    labels = (("Correo", "Teléfono", "Ubicación") if resume["name"].startswith("es")
              else ("Email", "Phone", "Location"))
    for label, key in zip(labels + ("LinkedIn",), ("email", "phone", "location", "linkedIn")):
        w.line(f"{label}: {t['contact'][key]}", size=9)
    _section(w, h["summary"] + ":")
    w.line(t["summary"])
    _section(w, h["experience"] + ":")
    _entries(w, experience, resume["entry_style"])
    _section(w, h["education"] + ":")
    for item in t["education"]:
        w.line(f"{item['degree']}, {item['institution']} ({item['period']})")
    for key in ("skills", "languages"):
        w.line(f"{h[key]}: " + ", ".join(t[key]))
    _section(w, h["certifications"] + ":")
    for cert in t["certifications"]:
        w.line("- " + cert)


def draw(resume, path, repeat_experience=1):
    """Writes `resume` as a PDF at `path`. `repeat_experience` > 1 lengthens it (more
    entries of the same shape) for the benchmark's two-page résumé."""
    t, h = resume["truth"], resume["headings"]
    surface = cairo.PDFSurface(path, PAGE_W, PAGE_H)
    context = cairo.Context(surface)
    context.set_source_rgb(0, 0, 0)
    experience = t["experience"] * repeat_experience
    contact = t["contact"]
    if resume["layout"] == "labelled":
        w = _Writer(context, 50, PAGE_W - 100)
        w.line(t["fullName"], size=20, bold=True, gap=8)
        _labelled(w, resume, experience)
    elif resume["layout"] == "one_column":
        w = _Writer(context, 50, PAGE_W - 100)
        w.line(t["fullName"].upper() if resume["name"].startswith("es") else t["fullName"],
               size=20, bold=True, gap=8)
        w.line(f"{contact['location']} · {contact['phone']} · {contact['email']}", size=9)
        w.line(contact["linkedIn"], size=9)
        _main_column(w, resume, experience, with_lists=True)
    else:  # a sidebar with contact, skills and languages beside the main column
        top = _Writer(context, 40, PAGE_W - 80, y=40)
        top.line(t["fullName"], size=22, bold=True, gap=20)
        side = _Writer(context, 40, 150, y=top.y + 10)
        _section(side, h["contact"], size=11)
        for key in ("email", "phone", "location", "linkedIn"):
            side.line(contact[key], size=8)
        for key, bullet in (("skills", "• "), ("languages", "")):
            _section(side, h[key], size=11)
            for value in t[key]:
                side.line(bullet + value, size=9)
        _main_column(_Writer(context, 230, PAGE_W - 270, y=top.y + 10), resume, experience,
                     with_lists=False)
    surface.finish()


def score(truth, parsed):
    """Per field, (correct, total) for one résumé: scalar fields count once; list fields
    count once as a whole; experience and education count each item's fields."""
    result = {}

    def add(field, ok):
        good, total = result.get(field, (0, 0))
        result[field] = (good + (1 if ok else 0), total + 1)

    add("fullName", parsed.get("fullName") == truth["fullName"])
    add("summary", " ".join(parsed.get("summary", "").split()) == truth["summary"])
    for key in ("email", "phone", "location", "linkedIn"):
        got = (parsed.get("contact") or {}).get(key, "")
        add(f"contact.{key}", got.removeprefix("https://").removeprefix("www.") == truth["contact"][key])
    for key in ("skills", "languages", "certifications"):
        add(key, parsed.get(key) == truth[key])
    for group, members in (("experience", ("company", "role", "period", "description")),
                           ("education", ("institution", "degree", "period"))):
        got = parsed.get(group) or []
        for i, item in enumerate(truth[group]):
            for member in members:
                add(f"{group}.{member}", i < len(got) and got[i].get(member) == item[member])
        add(f"{group}.count", len(got) == len(truth[group]))
    return result
