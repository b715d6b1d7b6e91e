"""Parser for the subset of ASN.1 (X.680/X.681/X.683) used by the H.323 protocol modules.

Produces plain Python objects (Module, Type, Component) that the C++ emitter walks.
"""
import re


class AsnError(Exception):
    pass


def strip_comments(text):
    """Removes '--' comments (ended by '--' or the end of the line); keeps strings intact."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            j = text.index('"', i + 1)
            out.append(text[i:j + 1])
            i = j + 1
        elif c == '-' and i + 1 < n and text[i + 1] == '-':
            j = i + 2
            while j < n and text[j] != '\n' and not (text[j] == '-' and j + 1 < n and text[j + 1] == '-'):
                j += 1
            i = j + 2 if (j < n and text[j] == '-') else j
            out.append(' ')
        else:
            out.append(c)
            i += 1
    return ''.join(out)


TOKEN_RE = re.compile(r'''
    (?P<ws>\s+)
  | (?P<assign>::=)
  | (?P<ellipsis>\.\.\.)
  | (?P<range>\.\.)
  | (?P<lbb>\[\[)
  | (?P<rbb>\]\])
  | (?P<string>"[^"]*")
  | (?P<number>-?\d+)
  | (?P<ident>[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*)
  | (?P<sym>[{}()\[\],;|^<>.&@!:])
''', re.X)


def tokenize(text):
    toks = []
    pos = 0
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise AsnError('cannot tokenize near %r' % text[pos:pos + 40])
        pos = m.end()
        kind = m.lastgroup
        if kind == 'ws':
            continue
        toks.append(m.group(kind))
    return toks


class Constraint:
    """PER-visible parts of a constraint: value range, size range, permitted alphabet, contained type."""

    def __init__(self):
        self.lb = None      # value range
        self.ub = None
        self.ext = False
        self.has_range = False
        self.size = None    # Constraint for SIZE
        self.alpha = None   # set of characters
        self.contained = None  # Type (for TYPE-IDENTIFIER.&Type (X))

    def merge(self, other):
        if other.has_range:
            self.lb, self.ub, self.ext, self.has_range = other.lb, other.ub, other.ext, True
        if other.size is not None:
            self.size = other.size
        if other.alpha is not None:
            self.alpha = other.alpha
        if other.contained is not None:
            self.contained = other.contained


class Type:
    """kind: SEQUENCE CHOICE SEQOF ENUM INTEGER BOOLEAN NULL OCTETS BITS OID STRING OPEN REF"""

    def __init__(self, kind, **kw):
        self.kind = kind
        self.constraint = Constraint()
        self.comps = []          # SEQUENCE / CHOICE: list of Component
        self.extensible = False
        self.elem = None         # SEQOF element
        self.items = []          # ENUM root: list of (name, value)
        self.ext_items = []      # ENUM additions
        self.strkind = None      # STRING: IA5String etc.
        self.ref = None          # REF: name
        self.args = []           # REF: actual parameters
        self.__dict__.update(kw)


class Component:
    def __init__(self, name, type_, optional=False, default=None, ext=False):
        self.name, self.type, self.optional, self.default, self.ext = name, type_, optional, default, ext


class Assignment:
    def __init__(self, name, type_, params=None):
        self.name, self.type, self.params = name, type_, params or []


class Module:
    def __init__(self, name):
        self.name = name
        self.types = {}      # name -> Assignment (in order)
        self.order = []
        self.values = {}     # name -> int
        self.imports = {}    # symbol -> module name as written


STRING_TYPES = {'IA5String', 'NumericString', 'PrintableString', 'VisibleString', 'BMPString',
                'GeneralString', 'UTF8String', 'GraphicString', 'TeletexString', 'T61String',
                'VideotexString', 'UniversalString', 'ISO646String'}


class Parser:
    def __init__(self, toks):
        self.t = toks
        self.i = 0

    def peek(self, k=0):
        j = self.i + k
        return self.t[j] if j < len(self.t) else None

    def next(self):
        tok = self.peek()
        if tok is None:
            raise AsnError('unexpected end of input')
        self.i += 1
        return tok

    def expect(self, tok):
        got = self.next()
        if got != tok:
            raise AsnError('expected %r, got %r near %r' % (tok, got, ' '.join(self.t[self.i - 5:self.i + 5])))

    def accept(self, tok):
        if self.peek() == tok:
            self.i += 1
            return True
        return False

    def skip_balanced(self, open_, close):
        self.expect(open_)
        depth = 1
        while depth:
            tok = self.next()
            if tok == open_:
                depth += 1
            elif tok == close:
                depth -= 1

    # ---- module ----
    def parse_module(self):
        mod = Module(self.next())
        if self.peek() == '{':
            self.skip_balanced('{', '}')
        self.expect('DEFINITIONS')
        while self.peek() != '::=':
            self.next()
        self.expect('::=')
        self.expect('BEGIN')
        if self.accept('EXPORTS'):
            while self.next() != ';':
                pass
        if self.accept('IMPORTS'):
            self.parse_imports(mod)
        while self.peek() != 'END':
            self.parse_assignment(mod)
        self.expect('END')
        return mod

    def parse_imports(self, mod):
        syms = []
        while True:
            tok = self.next()
            if tok == ';':
                break
            if tok == ',':
                continue
            if tok == 'FROM':
                src = self.next()
                if self.peek() == '{':
                    self.skip_balanced('{', '}')
                for s in syms:
                    mod.imports[s] = src
                syms = []
                if self.accept(';'):
                    break
                continue
            if self.peek() == '{':
                self.expect('{')
                self.expect('}')
            syms.append(tok)

    def parse_assignment(self, mod):
        name = self.next()
        if name[0].islower():
            # value assignment: name Type ::= Value
            self.parse_type()
            self.expect('::=')
            if self.peek() == '{':
                self.skip_balanced('{', '}')
            else:
                v = self.next()
                if re.fullmatch(r'-?\d+', v):
                    mod.values[name] = int(v)
            return
        params = []
        if self.peek() == '{':
            self.next()
            while True:
                tok = self.next()
                if tok == '}':
                    break
                if tok not in (',',):
                    params.append(tok)
        if self.peek() != '::=':
            # value set assignment: Name Type ::= { ... } -- kept as its governing type
            t = self.parse_type()
            self.expect('::=')
            self.skip_balanced('{', '}')
            mod.types[name] = Assignment(name, t)
            mod.order.append(name)
            return
        self.expect('::=')
        if self.peek() == 'CLASS':
            raise AsnError('information object classes are not supported (%s)' % name)
        t = self.parse_type()
        mod.types[name] = Assignment(name, t, params)
        mod.order.append(name)

    # ---- types ----
    def parse_type(self):
        while self.peek() == '[':
            self.skip_balanced('[', ']')
            if self.peek() in ('IMPLICIT', 'EXPLICIT'):
                self.next()
        tok = self.next()
        if tok in ('SEQUENCE', 'SET'):
            if self.peek() == '{':
                t = Type('SEQUENCE')
                self.parse_components(t, allow_optional=True)
            else:
                size = None
                if self.peek() == 'SIZE':
                    self.next()
                    size = self.parse_constraint_body_paren()
                elif self.peek() == '(':
                    c = self.parse_constraint()
                    size = c.size
                self.expect('OF')
                if re.fullmatch(r'[a-z][A-Za-z0-9-]*', self.peek()) and self.peek(1) not in (',', '}', '(', None):
                    self.next()  # named element: SEQUENCE OF name Type
                elem = self.parse_type()
                t = Type('SEQOF', elem=elem)
                if size is not None:
                    t.constraint.size = size
        elif tok == 'CHOICE':
            t = Type('CHOICE')
            self.parse_components(t, allow_optional=False)
        elif tok == 'ENUMERATED':
            t = Type('ENUM')
            self.parse_enum(t)
        elif tok == 'INTEGER':
            t = Type('INTEGER')
            if self.peek() == '{':
                t.named = self.parse_named_numbers()
        elif tok == 'BIT':
            self.expect('STRING')
            t = Type('BITS')
            if self.peek() == '{':
                t.named = self.parse_named_numbers()
        elif tok == 'OCTET':
            self.expect('STRING')
            t = Type('OCTETS')
        elif tok == 'OBJECT':
            self.expect('IDENTIFIER')
            t = Type('OID')
        elif tok == 'BOOLEAN':
            t = Type('BOOLEAN')
        elif tok == 'NULL':
            t = Type('NULL')
        elif tok in STRING_TYPES:
            t = Type('STRING', strkind=tok)
        elif tok == 'TYPE-IDENTIFIER':
            self.expect('.')
            self.expect('&')
            self.expect('Type')
            t = Type('OPEN')
        elif re.fullmatch(r'[A-Z][A-Za-z0-9-]*', tok):
            t = Type('REF', ref=tok)
            if self.peek() == '.' and self.peek(1) != '&':
                self.next()
                t.ref = self.next()
            if self.peek() == '{':
                self.next()
                while True:
                    t.args.append(self.parse_type())
                    if self.accept('}'):
                        break
                    self.expect(',')
        else:
            raise AsnError('unknown type %r near %r' % (tok, ' '.join(self.t[self.i - 5:self.i + 5])))
        while self.peek() == '(':
            t.constraint.merge(self.parse_constraint())
        return t

    def parse_named_numbers(self):
        named = []
        self.expect('{')
        while True:
            nm = self.next()
            self.expect('(')
            v = self.next()
            self.expect(')')
            named.append((nm, v))
            if self.accept('}'):
                return named
            self.expect(',')

    def parse_enum(self, t):
        self.expect('{')
        in_ext = False
        auto = 0
        while True:
            tok = self.next()
            if tok == '}':
                break
            if tok == ',':
                continue
            if tok == '...':
                in_ext = True
                if self.peek() == '!':
                    self.next()
                    self.next()
                continue
            val = None
            if self.accept('('):
                val = int(self.next())
                self.expect(')')
            (t.ext_items if in_ext else t.items).append((tok, val))
        t.extensible = in_ext
        # assign values to items without explicit numbers (X.680 19.3)
        used = {v for _, v in t.items if v is not None}
        fixed = []
        for nm, v in t.items:
            if v is None:
                while auto in used:
                    auto += 1
                v = auto
                used.add(v)
            fixed.append((nm, v))
        t.items = sorted(fixed, key=lambda x: x[1])

    def parse_components(self, t, allow_optional):
        self.expect('{')
        ext_marks = 0
        while True:
            tok = self.peek()
            if tok == '}':
                self.next()
                break
            if tok == ',':
                self.next()
                continue
            if tok == '...':
                self.next()
                ext_marks += 1
                t.extensible = True
                if self.peek() == '!':
                    self.next()
                    self.next()
                continue
            if tok == '[[':
                raise AsnError('extension addition groups are not supported')
            if tok == 'COMPONENTS':
                raise AsnError('COMPONENTS OF is not supported')
            name = self.next()
            ctype = self.parse_type()
            comp = Component(name, ctype, ext=(ext_marks == 1))
            if allow_optional:
                if self.accept('OPTIONAL'):
                    comp.optional = True
                elif self.accept('DEFAULT'):
                    comp.optional = True
                    if self.peek() == '{':
                        self.skip_balanced('{', '}')
                        comp.default = '{...}'
                    else:
                        comp.default = self.next()
            t.comps.append(comp)

    # ---- constraints ----
    def parse_constraint_body_paren(self):
        """'(' constraint ')' for SIZE: returns the range part as a Constraint."""
        return self.parse_constraint()

    def parse_constraint(self):
        self.expect('(')
        c = self.parse_element_set()
        if self.accept(','):
            self.expect('...')
            c.ext = True
            if c.size is not None and not c.has_range:
                pass
            if self.accept(','):
                self.parse_element_set()  # additions: not PER-visible for the root
        self.expect(')')
        return c

    def parse_element_set(self):
        c = self.parse_intersection()
        while self.peek() in ('|', 'UNION'):
            self.next()
            other = self.parse_intersection()
            # union of ranges: take the hull
            if other.has_range and c.has_range:
                c.lb = min_bound(c.lb, other.lb)
                c.ub = max_bound(c.ub, other.ub)
            if other.alpha and c.alpha:
                c.alpha = c.alpha | other.alpha
        return c

    def parse_intersection(self):
        c = self.parse_element()
        while self.peek() in ('^', 'INTERSECTION'):
            self.next()
            c.merge(self.parse_element())
        return c

    def parse_element(self):
        c = Constraint()
        tok = self.peek()
        if tok == 'SIZE':
            self.next()
            c.size = self.parse_constraint()
        elif tok == 'FROM':
            self.next()
            inner = self.parse_constraint()
            c.alpha = inner.alpha
        elif tok == 'WITH':
            self.next()
            if self.accept('COMPONENTS'):
                self.skip_balanced('{', '}')
            else:
                self.expect('COMPONENT')
                self.parse_constraint()
        elif tok == 'CONSTRAINED':
            self.next()
            self.expect('BY')
            self.skip_balanced('{', '}')
        elif tok == '(':
            c = self.parse_constraint()
        elif tok.startswith('"'):
            s = self.next()[1:-1]
            if self.accept('..'):
                e = self.next()[1:-1]
                c.alpha = {chr(x) for x in range(ord(s), ord(e) + 1)}
            else:
                c.alpha = set(s)
        elif re.fullmatch(r'[A-Z][A-Za-z0-9-]*', tok) and tok not in ('MIN', 'MAX'):
            c.contained = self.parse_type()
        else:
            lo = self.next()
            if self.accept('..'):
                hi = self.next()
                c.lb, c.ub = lo, hi
            else:
                c.lb = c.ub = lo
            c.has_range = True
        return c


def min_bound(a, b):
    if a in ('MIN', None) or b in ('MIN', None):
        return 'MIN'
    return a if int(a) <= int(b) else b


def max_bound(a, b):
    if a in ('MAX', None) or b in ('MAX', None):
        return 'MAX'
    return a if int(a) >= int(b) else b


def parse_file(path):
    with open(path, encoding='latin-1') as f:
        text = f.read()
    toks = tokenize(strip_comments(text))
    p = Parser(toks)
    mods = []
    while p.peek() is not None:
        mods.append(p.parse_module())
    return mods
