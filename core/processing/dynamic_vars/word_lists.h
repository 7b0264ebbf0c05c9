/*
 * Supplies the raw material for random picks: flat lists of words, and three tables whose rows
 * keep related texts together. The generators in simple_values.cpp hand these arrays to pick,
 * which draws an index from 0 to size() - 1, so each position is equally likely and an entry
 * listed twice would come up twice as often. Longer values are glued together from several lists,
 * with spaces, dots and slashes added by the generator, so entries carry no separators of their
 * own at either end. The constants have static storage, which lets generators keep references to
 * them for the life of the program.
 */
#pragma once
// The fixed word lists and tables that fake-data dynamic values draw from. Built in;
// nothing is read from disk or settings.

#include <array>
#include <string_view>

namespace corvanite::dynamic_words {

// The number in the type has to follow the entries in this list and the others. Too many entries
// fail to compile, but too few compile and leave empty texts at the end, which pick would then
// return. A list must not be empty either: pick would still read index 0.
inline constexpr std::array<std::string_view, 50> kFirstNames{
    "James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda", "William", "Elizabeth",
    "David", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah", "Charles", "Karen",
    "Christopher", "Lisa", "Daniel", "Nancy", "Matthew", "Betty", "Anthony", "Margaret", "Mark", "Sandra",
    "Donald", "Ashley", "Steven", "Kimberly", "Paul", "Emily", "Andrew", "Donna", "Joshua", "Michelle",
    "Kenneth", "Carol", "Kevin", "Amanda", "Brian", "Melissa", "George", "Deborah", "Carlos", "Priya",
};
// Shared by person names and street names. With 50 first names there are 2500 full names, "Thomas
// Thomas" among them, since that entry is in both lists. Entries also go unescaped into the
// randomJson text, so they should stay free of quotes and backslashes.
inline constexpr std::array<std::string_view, 50> kLastNames{
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez", "Martinez",
    "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor", "Moore", "Jackson", "Martin",
    "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson",
    "Walker", "Young", "Allen", "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores", "Green",
    "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell", "Carter", "Kim",
};
// Abbreviations carry their own full stop. Titles are drawn alone and take no account of a first
// name drawn elsewhere; randomFullName uses neither prefixes nor suffixes.
inline constexpr std::array<std::string_view, 5> kNamePrefixes{
    "Mr.", "Mrs.", "Ms.", "Miss", "Dr.",
};
// Mixes generation marks and degrees, all with the same odds, 1 in 11 for each entry.
inline constexpr std::array<std::string_view, 11> kNameSuffixes{
    "Jr.", "Sr.", "I", "II", "III", "IV", "V", "MD", "DDS", "PhD", "DVM",
};
// First word of a job title, which reads descriptor, area, type: the first entries of the three
// lists give "Lead Solutions Supervisor". With 21, 37 and 25 entries there are 19425 titles.
inline constexpr std::array<std::string_view, 21> kJobDescriptors{
    "Lead", "Senior", "Direct", "Corporate", "Dynamic", "Future", "Product", "National", "Regional",
    "District", "Central", "Global", "Customer", "Investor", "Internal", "International", "Legacy", "Forward",
    "Human", "Chief", "Principal",
};
// Middle word of a job title, and also a value of its own. Entries are capitalised because the
// generator joins the parts without changing case.
inline constexpr std::array<std::string_view, 37> kJobAreas{
    "Solutions", "Program", "Brand", "Security", "Research", "Marketing", "Directives", "Implementation",
    "Integration", "Functionality", "Response", "Paradigm", "Tactics", "Identity", "Markets", "Group",
    "Division", "Applications", "Optimization", "Operations", "Infrastructure", "Intranet", "Communications",
    "Web", "Branding", "Quality", "Assurance", "Mobility", "Accounts", "Data", "Creative", "Configuration",
    "Accountability", "Interactions", "Factors", "Usability", "Metrics",
};
// Last word of a job title, so entries are singular nouns for a person's role.
inline constexpr std::array<std::string_view, 25> kJobTypes{
    "Supervisor", "Associate", "Executive", "Liaison", "Officer", "Manager", "Engineer", "Specialist",
    "Director", "Coordinator", "Administrator", "Architect", "Analyst", "Designer", "Planner", "Orchestrator",
    "Technician", "Developer", "Producer", "Consultant", "Assistant", "Facilitator", "Agent",
    "Representative", "Strategist",
};
// Some entries hold spaces, such as "New York", so a value used in a URL needs encoding by its
// user. Cities are not tied to kStates: separate lookups may put Chicago in Texas.
inline constexpr std::array<std::string_view, 50> kCities{
    "New York", "Los Angeles", "Chicago", "Houston", "Phoenix", "Philadelphia", "San Antonio", "San Diego",
    "Dallas", "Austin", "San Jose", "Jacksonville", "Fort Worth", "Columbus", "Charlotte", "Indianapolis",
    "San Francisco", "Seattle", "Denver", "Nashville", "Oklahoma City", "Boston", "El Paso", "Portland",
    "Las Vegas", "Detroit", "Memphis", "Louisville", "Baltimore", "Milwaukee", "Albuquerque", "Tucson",
    "Fresno", "Sacramento", "Mesa", "Kansas City", "Atlanta", "Omaha", "Colorado Springs", "Raleigh", "Miami",
    "Long Beach", "Virginia Beach", "Oakland", "Minneapolis", "Tulsa", "Tampa", "Arlington", "New Orleans",
    "Cleveland",
};
// Follows a last name and a space, as in "Smith Street". 50 names and 15 suffixes give 750 street
// names, and a street address adds a house number from 1 to 9999.
inline constexpr std::array<std::string_view, 15> kStreetSuffixes{
    "Street", "Avenue", "Road", "Lane", "Drive", "Court", "Place", "Boulevard", "Way", "Terrace", "Parkway",
    "Circle", "Square", "Trail", "Crossing",
};
// Entries are written as they read after a name: "and Sons" starts in lower case and holds a
// space. No leading comma or space is included.
inline constexpr std::array<std::string_view, 4> kCompanySuffixes{
    "Inc", "and Sons", "LLC", "Group",
};
// Opens a catch phrase, so entries start with a capital, while the two lists that follow it are in
// lower case. The first entries of all three give "Adaptive 24 hour ability".
inline constexpr std::array<std::string_view, 100> kCatchPhraseAdjectives{
    "Adaptive", "Advanced", "Ameliorated", "Assimilated", "Automated", "Balanced", "Business-focused",
    "Centralized", "Cloned", "Compatible", "Configurable", "Cross-group", "Cross-platform",
    "Customer-focused", "Customizable", "Decentralized", "De-engineered", "Devolved", "Digitized",
    "Distributed", "Diverse", "Down-sized", "Enhanced", "Enterprise-wide", "Ergonomic", "Exclusive",
    "Expanded", "Extended", "Face-to-face", "Focused", "Front-line", "Fully-configurable", "Function-based",
    "Fundamental", "Future-proofed", "Grass-roots", "Horizontal", "Implemented", "Innovative", "Integrated",
    "Intuitive", "Inverse", "Managed", "Mandatory", "Monitored", "Multi-channelled", "Multi-lateral",
    "Multi-layered", "Multi-tiered", "Networked", "Object-based", "Open-architected", "Open-source",
    "Operative", "Optimized", "Optional", "Organic", "Organized", "Persevering", "Persistent", "Phased",
    "Polarised", "Pre-emptive", "Proactive", "Profit-focused", "Profound", "Programmable", "Progressive",
    "Public-key", "Quality-focused", "Reactive", "Realigned", "Re-contextualized", "Re-engineered", "Reduced",
    "Reverse-engineered", "Right-sized", "Robust", "Seamless", "Secured", "Self-enabling", "Sharable",
    "Stand-alone", "Streamlined", "Switchable", "Synchronised", "Synergistic", "Synergized", "Team-oriented",
    "Total", "Triple-buffered", "Universal", "Up-sized", "Upgradable", "User-centric", "User-friendly",
    "Versatile", "Virtual", "Visionary", "Sustainable",
};
// Middle part of a catch phrase. Some entries hold a space, such as "24 hour" and "zero defect",
// so a phrase can have more than three words and cannot be split back into its parts at the
// spaces.
inline constexpr std::array<std::string_view, 101> kCatchPhraseDescriptors{
    "24 hour", "24/7", "3rd generation", "4th generation", "5th generation", "6th generation", "actuating",
    "analyzing", "asymmetric", "asynchronous", "attitude-oriented", "background", "bandwidth-monitored",
    "bi-directional", "bifurcated", "bottom-line", "clear-thinking", "client-driven", "client-server",
    "coherent", "cohesive", "composite", "context-sensitive", "contextually-based", "content-based",
    "dedicated", "demand-driven", "didactic", "directional", "discrete", "disintermediate", "dynamic",
    "eco-centric", "empowering", "encompassing", "even-keeled", "executive", "explicit", "exuding",
    "fault-tolerant", "foreground", "fresh-thinking", "full-range", "global", "grid-enabled", "heuristic",
    "high-level", "holistic", "homogeneous", "human-resource", "hybrid", "impactful", "incremental",
    "intangible", "interactive", "intermediate", "leading edge", "local", "logistical", "maximized",
    "methodical", "mission-critical", "mobile", "modular", "motivating", "multimedia", "multi-state",
    "multi-tasking", "national", "needs-based", "neutral", "next generation", "non-volatile",
    "object-oriented", "optimal", "optimizing", "radical", "real-time", "reciprocal", "regional",
    "responsive", "scalable", "secondary", "solution-oriented", "stable", "static", "systematic", "systemic",
    "system-worthy", "tangible", "tertiary", "transitional", "uniform", "upward-trending", "user-facing",
    "value-added", "web-enabled", "well-modulated", "zero administration", "zero defect", "zero tolerance",
};
// Closes a catch phrase. Compound entries use hyphens instead of spaces, so the last space in the
// phrase marks where the noun begins.
inline constexpr std::array<std::string_view, 104> kCatchPhraseNouns{
    "ability", "access", "adapter", "algorithm", "alliance", "analyzer", "application", "approach",
    "architecture", "archive", "artificial-intelligence", "array", "attitude", "benchmark",
    "budgetary-management", "capability", "capacity", "challenge", "circuit", "collaboration", "complexity",
    "concept", "conglomeration", "contingency", "core", "customer-loyalty", "database", "data-warehouse",
    "definition", "emulation", "encoding", "encryption", "extranet", "firmware", "flexibility", "focus-group",
    "forecast", "frame", "framework", "function", "functionalities", "graphic-interface", "groupware",
    "hardware", "help-desk", "hierarchy", "hub", "implementation", "info-mediaries", "infrastructure",
    "initiative", "installation", "instruction-set", "interface", "internet-solution", "intranet",
    "knowledge-user", "knowledge-base", "local-area-network", "leverage", "matrices", "matrix", "methodology",
    "middleware", "migration", "model", "moderator", "monitoring", "moratorium", "neural-net",
    "open-architecture", "open-system", "orchestration", "paradigm", "parallelism", "policy", "portal",
    "pricing-structure", "process-improvement", "product", "productivity", "project", "projection",
    "protocol", "secured-line", "service-desk", "software", "solution", "standardization", "strategy",
    "structure", "success", "superstructure", "support", "synergy", "system-engine", "task-force",
    "throughput", "time-frame", "toolset", "utilisation", "website", "workforce", "alignment",
};
// Base-form verbs that open the randomBs phrase, as in "implement clicks-and-mortar synergies".
// The phrase starts in lower case because nothing capitalises it.
inline constexpr std::array<std::string_view, 60> kBuzzVerbs{
    "implement", "utilize", "integrate", "streamline", "optimize", "evolve", "transform", "embrace", "enable",
    "orchestrate", "leverage", "reinvent", "aggregate", "architect", "enhance", "incentivize", "morph",
    "empower", "envisioneer", "monetize", "harness", "facilitate", "seize", "disintermediate", "synergize",
    "strategize", "deploy", "brand", "grow", "target", "syndicate", "synthesize", "deliver", "mesh",
    "incubate", "engage", "maximize", "benchmark", "expedite", "reintermediate", "whiteboard", "visualize",
    "repurpose", "innovate", "scale", "unleash", "drive", "extend", "engineer", "revolutionize", "generate",
    "exploit", "transition", "e-enable", "iterate", "cultivate", "matrix", "productize", "redefine",
    "recontextualize",
};
// Entries here, like the verbs and nouns around them, hold no spaces: compounds are hyphenated. A
// randomBs phrase therefore has exactly three words when split at the spaces, and a new entry with
// a space would end that.
inline constexpr std::array<std::string_view, 65> kBuzzAdjectives{
    "clicks-and-mortar", "value-added", "vertical", "proactive", "robust", "revolutionary", "scalable",
    "leading-edge", "innovative", "intuitive", "strategic", "e-business", "mission-critical", "sticky",
    "one-to-one", "24/7", "end-to-end", "global", "B2B", "B2C", "granular", "frictionless", "virtual",
    "viral", "dynamic", "best-of-breed", "killer", "magnetic", "bleeding-edge", "web-enabled", "interactive",
    "dot-com", "sexy", "back-end", "real-time", "efficient", "front-end", "distributed", "seamless",
    "extensible", "turn-key", "world-class", "open-source", "cross-platform", "cross-media", "synergistic",
    "bricks-and-clicks", "out-of-the-box", "enterprise", "integrated", "impactful", "wireless", "transparent",
    "next-generation", "cutting-edge", "user-centric", "visionary", "customized", "ubiquitous",
    "plug-and-play", "collaborative", "compelling", "holistic", "rich", "agile",
};
// Mostly plurals or mass nouns, which read well without an article after a verb and an adjective.
// "ROI" keeps its capitals, since the text is used as written.
inline constexpr std::array<std::string_view, 45> kBuzzNouns{
    "synergies", "web-readiness", "paradigms", "markets", "partnerships", "infrastructures", "platforms",
    "initiatives", "channels", "eyeballs", "communities", "ROI", "solutions", "e-tailers", "e-services",
    "action-items", "portals", "niches", "technologies", "content", "vortals", "supply-chains", "convergence",
    "relationships", "architectures", "interfaces", "e-markets", "e-commerce", "systems", "bandwidth",
    "infomediaries", "models", "mindshare", "deliverables", "users", "schemas", "networks", "applications",
    "metrics", "e-business", "functionalities", "experiences", "web-services", "methodologies", "blockchains",
};
// Drawn alone. It has no link to kProducts, so a department and a product looked up separately may
// not match.
inline constexpr std::array<std::string_view, 22> kDepartments{
    "Books", "Movies", "Music", "Games", "Electronics", "Computers", "Home", "Garden", "Tools", "Grocery",
    "Health", "Beauty", "Toys", "Kids", "Baby", "Clothing", "Shoes", "Jewelery", "Sports", "Outdoors",
    "Automotive", "Industrial",
};
// Serves both randomProduct and the last word of randomProductName, so a change here affects two
// names.
inline constexpr std::array<std::string_view, 30> kProducts{
    "Chair", "Car", "Computer", "Keyboard", "Mouse", "Bike", "Ball", "Gloves", "Pants", "Shirt", "Table",
    "Shoes", "Hat", "Towels", "Soap", "Tuna", "Chicken", "Fish", "Cheese", "Bacon", "Pizza", "Salad",
    "Sausages", "Chips", "Laptop", "Phone", "Watch", "Lamp", "Backpack", "Headphones",
};
// First word of a product name: adjective, material, product, as in "Small Steel Chair". 24, 17
// and 30 entries make 12240 names.
inline constexpr std::array<std::string_view, 24> kProductAdjectives{
    "Small", "Ergonomic", "Rustic", "Intelligent", "Gorgeous", "Incredible", "Fantastic", "Practical",
    "Sleek", "Awesome", "Generic", "Handcrafted", "Handmade", "Licensed", "Refined", "Unbranded", "Tasty",
    "Recycled", "Modern", "Elegant", "Luxurious", "Bespoke", "Oriental", "Electronic",
};
// Not strictly materials: "Soft", "Fresh" and "Frozen" are here too and suit food such as "Tuna".
// Materials and products are drawn independently, so odd pairs like "Steel Pizza" do occur.
inline constexpr std::array<std::string_view, 17> kProductMaterials{
    "Steel", "Wooden", "Concrete", "Plastic", "Cotton", "Granite", "Rubber", "Metal", "Soft", "Fresh",
    "Frozen", "Bronze", "Silk", "Leather", "Glass", "Ceramic", "Bamboo",
};
// Complete labels ending in "Account", with spaces inside, ready to show as they are.
inline constexpr std::array<std::string_view, 8> kAccountNames{
    "Home Loan Account", "Checking Account", "Savings Account", "Money Market Account", "Credit Card Account",
    "Auto Loan Account", "Personal Loan Account", "Investment Account",
};
// Lower-case words, unlike the title-case account names above; code that compares them has to use
// this case.
inline constexpr std::array<std::string_view, 4> kTransactionTypes{
    "deposit", "withdrawal", "payment", "invoice",
};
// Fills characters 5 and 6 of the randomBankAccountBic text, so each entry must be exactly two
// capitals to keep the length at 8. This list is kept apart from the codes in kCountries, so
// adding a country there does not add it here.
inline constexpr std::array<std::string_view, 10> kBankCountryCodes{
    "US", "GB", "DE", "FR", "NL", "CH", "IN", "NP", "JP", "AU",
};
// Each entry is one character that also belongs to kBase58, so the whole address text stays within
// that alphabet. Both have even odds, and a longer prefix would raise the length limits of the
// result.
inline constexpr std::array<std::string_view, 2> kBitcoinPrefixes{
    "1", "3",
};
// Used alone and in the middle of randomPhrase, directly before a noun: "the ADP driver". Capitals
// are kept because the phrase does not change case.
inline constexpr std::array<std::string_view, 35> kTechAbbreviations{
    "ADP", "AGP", "AI", "API", "ASCII", "CSS", "EXE", "FTP", "GB", "HDD", "HEX", "HTTP", "IB", "JBOD", "JSON",
    "PCI", "PNG", "RAM", "RSS", "SAS", "SCSI", "SDD", "SMS", "SMTP", "SQL", "SSD", "SSL", "TCP", "THX", "TLS",
    "UDP", "USB", "UTF8", "XML", "XSS",
};
// Stands before a noun in randomPhrase and is one of the three lists behind randomWord. "solid
// state" holds a space, so a result of randomWord is not always a single word.
inline constexpr std::array<std::string_view, 22> kTechAdjectives{
    "auxiliary", "primary", "back-end", "digital", "open-source", "virtual", "cross-platform", "redundant",
    "online", "haptic", "multi-byte", "bluetooth", "wireless", "1080p", "neural", "optical", "solid state",
    "mobile", "async", "distributed", "headless", "encrypted",
};
// Singular nouns, since randomPhrase puts "the" and another word before them. They are also the
// only source of randomWords, which joins 2 to 5 of them with spaces.
inline constexpr std::array<std::string_view, 30> kTechNouns{
    "driver", "protocol", "bandwidth", "panel", "microchip", "program", "port", "card", "array", "interface",
    "system", "sensor", "firewall", "hard drive", "pixel", "alarm", "feed", "monitor", "application",
    "transmitter", "bus", "circuit", "capacitor", "matrix", "network", "server", "cache", "token", "router",
    "socket",
};
// Base forms, because randomPhrase places them after "Try to" and "it will": "Try to back up the
// ADP driver, maybe it will bypass the primary panel!" Inflected forms would break both halves.
inline constexpr std::array<std::string_view, 24> kTechVerbs{
    "back up", "bypass", "hack", "override", "compress", "copy", "navigate", "index", "connect", "generate",
    "quantify", "calculate", "synthesize", "input", "transmit", "program", "reboot", "parse", "deploy",
    "encrypt", "refactor", "serialize", "cache", "debug",
};
// Not a position-by-position match for kTechVerbs: "input", "reboot", "serialize" and "cache" have
// no counterpart here. Up to index 12 the two run in step, but index 13 is "input" there and
// "transmitting" here, so an index into one must not be used on the other.
inline constexpr std::array<std::string_view, 20> kTechIngVerbs{
    "backing up", "bypassing", "hacking", "overriding", "compressing", "copying", "navigating", "indexing",
    "connecting", "generating", "quantifying", "calculating", "synthesizing", "transmitting", "programming",
    "parsing", "deploying", "encrypting", "refactoring", "debugging",
};
// Plain colour words, unrelated to the value randomHexColor draws. "mint green" and "sky blue"
// hold a space, which CSS colour keywords do not allow.
inline constexpr std::array<std::string_view, 31> kColors{
    "red", "green", "blue", "yellow", "orange", "purple", "pink", "brown", "black", "white", "gray", "cyan",
    "magenta", "lime", "maroon", "navy", "olive", "teal", "violet", "indigo", "gold", "silver", "salmon",
    "turquoise", "orchid", "plum", "tan", "azure", "lavender", "mint green", "sky blue",
};
// Calendar order, though the random pick does not depend on it. The month is drawn apart from the
// date values, so it need not match them.
inline constexpr std::array<std::string_view, 12> kMonths{
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December",
};
// English names starting with Monday. C's tm_wday counts from Sunday as 0, so its values do not
// index this list directly.
inline constexpr std::array<std::string_view, 7> kWeekdays{
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday",
};
// Single lower-case labels of plain letters, so they can stand in a host name without encoding.
// Joined with a suffix, the 25 words give 250 domain names.
inline constexpr std::array<std::string_view, 25> kDomainWords{
    "acme", "globex", "initech", "umbrella", "hooli", "stark", "wayne", "wonka", "cyberdyne", "tyrell",
    "soylent", "vandelay", "piedpiper", "aperture", "blackmesa", "oscorp", "massive", "dynamic", "bright",
    "rapid", "nimbus", "quantum", "pixel", "vertex", "zenith",
};
// Written without a leading dot, because the generators add it: an entry ".com" would turn
// "acme.com" into "acme..com".
inline constexpr std::array<std::string_view, 10> kDomainSuffixes{
    "com", "net", "org", "biz", "info", "name", "io", "dev", "app", "co",
};
// These domains are reserved for examples, so generated addresses do not reach real mailboxes.
// Entries are whole domains placed straight after the "@"; adding an ordinary domain would lose
// that property.
inline constexpr std::array<std::string_view, 3> kExampleDomains{
    "example.com", "example.net", "example.org",
};
// Scheme names without "://". randomUrl does not draw from this list; it always writes "https".
inline constexpr std::array<std::string_view, 2> kProtocols{
    "http", "https",
};
// Four desktop and two phone browser texts, each a complete header value on one line. They contain
// spaces, semicolons and brackets, so they need quoting in a shell command.
inline constexpr std::array<std::string_view, 6> kUserAgents{
   
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15",
    "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Mobile Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0",
};
// Upper case matters, since HTTP method names are case-sensitive. Both methods that usually carry
// a body and ones that do not are drawn with equal odds.
inline constexpr std::array<std::string_view, 7> kHttpMethods{
    "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS",
};
// Held as text because the result is text in any case. The odds follow the entries: 3 of 17 are
// 2xx, 3 are 3xx, 7 are 4xx and 4 are 5xx, so about two draws in three give an error status.
inline constexpr std::array<std::string_view, 17> kHttpStatusCodes{
    "200", "201", "204", "301", "302", "304", "400", "401", "403", "404", "409", "422", "429", "500", "502",
    "503", "504",
};
// Bare type/subtype pairs without parameters. "multipart/form-data" therefore comes without the
// boundary a real request body needs.
inline constexpr std::array<std::string_view, 26> kMimeTypes{
    "application/json", "application/xml", "application/pdf", "application/zip", "application/gzip",
    "application/octet-stream", "application/x-www-form-urlencoded", "application/javascript",
    "application/graphql", "application/msword", "text/plain", "text/html", "text/css", "text/csv",
    "text/xml", "image/png", "image/jpeg", "image/gif", "image/svg+xml", "image/webp", "audio/mpeg",
    "audio/wav", "video/mp4", "video/webm", "multipart/form-data", "font/woff2",
};
// Language codes, some with a region after an underscore, as in "pt_BR". Web language tags such as
// those in Accept-Language use a hyphen instead, so the text needs converting there.
inline constexpr std::array<std::string_view, 20> kLocales{
    "en", "en_US", "en_GB", "de", "fr", "es", "it", "nl", "sv", "pl", "pt_BR", "ja", "ko", "zh_CN", "hi",
    "ne", "ar", "ru", "tr", "id",
};
// Names from the IANA time zone database, spelled exactly as its lookups expect. The zone is only
// a text: drawing one does not shift any date or time value.
inline constexpr std::array<std::string_view, 20> kTimeZones{
    "UTC", "America/New_York", "America/Chicago", "America/Denver", "America/Los_Angeles",
    "America/Sao_Paulo", "Europe/London", "Europe/Paris", "Europe/Berlin", "Europe/Moscow", "Africa/Cairo",
    "Africa/Lagos", "Asia/Dubai", "Asia/Kolkata", "Asia/Kathmandu", "Asia/Shanghai", "Asia/Tokyo",
    "Asia/Singapore", "Australia/Sydney", "Pacific/Auckland",
};
// Entries have no dot, as the file name and path generators put it in. A result such as
// "lorem_ipsum.pdf" takes two words from kLoremWords and one entry from here.
inline constexpr std::array<std::string_view, 30> kFileExtensions{
    "pdf", "txt", "json", "xml", "csv", "html", "css", "js", "png", "jpg", "jpeg", "gif", "svg", "webp",
    "mp3", "wav", "mp4", "mov", "zip", "gz", "tar", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "md", "yaml",
    "toml",
};
// The first halves of MIME types. A type is drawn on its own, so it need not suit an extension
// drawn by another lookup.
inline constexpr std::array<std::string_view, 7> kFileTypes{
    "application", "audio", "image", "text", "video", "font", "model",
};
// Not a subset of kFileExtensions: "mpeg", "mp2", "m1v", "m2v", "m4v", "htm" and "shtml" appear
// only here. Code that accepts the one list does not thereby accept the other.
inline constexpr std::array<std::string_view, 14> kCommonFileExtensions{
    "pdf", "mpeg", "wav", "png", "jpeg", "gif", "mp4", "mp2", "m1v", "m2v", "m4v", "htm", "html", "shtml",
};
// The entries of kFileTypes without "font" and "model", kept as a separate list, so a change to
// one does not carry over.
inline constexpr std::array<std::string_view, 5> kCommonFileTypes{
    "application", "audio", "image", "text", "video",
};
// Top-level names without slashes; the path generators write "/" on both sides, as in
// "/usr/lorem". The two capitalised names matter on case-sensitive file systems.
inline constexpr std::array<std::string_view, 12> kDirectories{
    "usr", "var", "etc", "opt", "home", "srv", "tmp", "lib", "bin", "mnt", "Library", "Applications",
};
// Bare SQL type names with no length or values, so "varchar" and "enum" still need their brackets
// before they fit a column definition.
inline constexpr std::array<std::string_view, 24> kDatabaseTypes{
    "int", "varchar", "text", "date", "datetime", "tinyint", "time", "timestamp", "smallint", "mediumint",
    "bigint", "decimal", "float", "double", "real", "bit", "boolean", "serial", "blob", "binary", "enum",
    "set", "geometry", "point",
};
// Mixes plain names with camel case such as "createdAt". "group" is a reserved word in SQL, so the
// value has to be quoted when it is used as a column name.
inline constexpr std::array<std::string_view, 14> kDatabaseColumns{
    "id", "title", "name", "email", "phone", "token", "group", "category", "password", "comment", "avatar",
    "status", "createdAt", "updatedAt",
};
// MySQL storage engine names in their usual spelling; they mean nothing to other database systems.
inline constexpr std::array<std::string_view, 6> kDatabaseEngines{
    "InnoDB", "MyISAM", "MEMORY", "CSV", "BLACKHOLE", "ARCHIVE",
};
// In MySQL's naming the part before the first underscore is the character set, so "cp1250_bin"
// goes with cp1250. The collation is drawn without regard to the engine or the column type.
inline constexpr std::array<std::string_view, 7> kDatabaseCollations{
    "utf8_unicode_ci", "utf8_general_ci", "utf8_bin", "ascii_bin", "ascii_general_ci", "cp1250_bin",
    "cp1250_general_ci",
};
// Lower-case plain letters with no spaces or punctuation. The words go unescaped into file names,
// directory paths and hyphenated slugs, so an entry with a slash, space or hyphen would change the
// shape of those texts.
inline constexpr std::array<std::string_view, 62> kLoremWords{
    "lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do", "eiusmod",
    "tempor", "incididunt", "ut", "labore", "et", "dolore", "magna", "aliqua", "enim", "ad", "minim",
    "veniam", "quis", "nostrud", "exercitation", "ullamco", "laboris", "nisi", "aliquip", "ex", "ea",
    "commodo", "consequat", "duis", "aute", "irure", "in", "reprehenderit", "voluptate", "velit", "esse",
    "cillum", "fugiat", "nulla", "pariatur", "excepteur", "sint", "occaecat", "cupidatat", "non", "proident",
    "sunt", "culpa", "qui", "officia", "deserunt", "mollit", "anim", "id", "est", "laborum",
};

// Rows are filled by position and both fields have the same type, so swapped values compile
// without complaint and would make the name generator return abbreviations. The name comes first
// here and in CountryRow.
struct StateRow { std::string_view name, abbreviation; };
struct CountryRow { std::string_view name, code; };
// The code comes first here, unlike in the two row types above, where the name leads. A row copied
// in their order would compile and mix up the three currency values.
struct CurrencyRow { std::string_view code, name, symbol; };

// The outer pair of braces is for std::array and the inner pair for the array inside it; with rows
// that are themselves braced, dropping one pair does not compile. Only these 20 states can come
// up, each with odds of 1 in 20, whatever their population.
inline constexpr std::array<StateRow, 20> kStates{{
    {"Alabama", "AL"},
    {"Alaska", "AK"},
    {"Arizona", "AZ"},
    {"California", "CA"},
    {"Colorado", "CO"},
    {"Florida", "FL"},
    {"Georgia", "GA"},
    {"Illinois", "IL"},
    {"Massachusetts", "MA"},
    {"Michigan", "MI"},
    {"Minnesota", "MN"},
    {"New Jersey", "NJ"},
    {"New York", "NY"},
    {"North Carolina", "NC"},
    {"Ohio", "OH"},
    {"Oregon", "OR"},
    {"Pennsylvania", "PA"},
    {"Texas", "TX"},
    {"Virginia", "VA"},
    {"Washington", "WA"},
}};
// Two-letter ISO country codes, which may differ from everyday short forms: the United Kingdom is
// "GB". Row positions do not line up with kCurrencies, so a country's currency cannot be found by
// index.
inline constexpr std::array<CountryRow, 30> kCountries{{
    {"United States", "US"},
    {"United Kingdom", "GB"},
    {"Canada", "CA"},
    {"Germany", "DE"},
    {"France", "FR"},
    {"Spain", "ES"},
    {"Italy", "IT"},
    {"Netherlands", "NL"},
    {"Sweden", "SE"},
    {"Norway", "NO"},
    {"Poland", "PL"},
    {"Japan", "JP"},
    {"South Korea", "KR"},
    {"China", "CN"},
    {"India", "IN"},
    {"Nepal", "NP"},
    {"Singapore", "SG"},
    {"Australia", "AU"},
    {"New Zealand", "NZ"},
    {"Brazil", "BR"},
    {"Argentina", "AR"},
    {"Mexico", "MX"},
    {"South Africa", "ZA"},
    {"Nigeria", "NG"},
    {"Kenya", "KE"},
    {"Egypt", "EG"},
    {"United Arab Emirates", "AE"},
    {"Switzerland", "CH"},
    {"Ireland", "IE"},
    {"Portugal", "PT"},
}};
// Symbols are not unique: "$" stands in 5 of the 20 rows, so a quarter of symbol draws give it,
// and "¥" stands for both JPY and CNY. A symbol therefore cannot be traced back to its code.
// Several symbols take more than one byte in UTF-8, so their size() is not their width on screen.
inline constexpr std::array<CurrencyRow, 20> kCurrencies{{
    {"USD", "US Dollar", "$"},
    {"EUR", "Euro", "€"},
    {"GBP", "Pound Sterling", "£"},
    {"JPY", "Yen", "¥"},
    {"INR", "Indian Rupee", "₹"},
    {"NPR", "Nepalese Rupee", "Rs"},
    {"CNY", "Yuan Renminbi", "¥"},
    {"AUD", "Australian Dollar", "$"},
    {"CAD", "Canadian Dollar", "$"},
    {"CHF", "Swiss Franc", "CHF"},
    {"SEK", "Swedish Krona", "kr"},
    {"KRW", "Won", "₩"},
    {"BRL", "Brazilian Real", "R$"},
    {"MXN", "Mexican Peso", "$"},
    {"ZAR", "Rand", "R"},
    {"AED", "UAE Dirham", "د.إ"},
    {"SGD", "Singapore Dollar", "$"},
    {"NGN", "Naira", "₦"},
    {"RUB", "Russian Ruble", "₽"},
    {"TRY", "Turkish Lira", "₺"},
}};

}  // namespace corvanite::dynamic_words
