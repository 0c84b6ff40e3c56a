#!/usr/bin/env python3
"""Serves the login test pages on 127.0.0.1 only.

Usage: page_server.py PAGES_FOLDER
Binds a free port, prints "PORT <n>" on its first line, then "REQUEST <path>" for every request,
each line flushed at once so that the test can wait on them.

Routes:
  /login                 a login page: sets a cookie in its response, adds one from script and
                         moves on to a result address once loaded
  /<name>.html           a file of PAGES_FOLDER
  any path with ?text=   a page whose whole text is the parameter (&repeat=N: N times over, up to
                         ten million); with &next=ADDRESS it moves on to ADDRESS once loaded;
                         with &type=json it is served as JSON text, with &type=download as a file
                         to save (an attachment)
"""

import html
import http.server
import json
import os
import sys
import urllib.parse

PAGES = sys.argv[1]

LOGIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Sign in</title>
<script>
window.addEventListener('load', function () {
  document.cookie = 'theme=dark; path=/';
  setTimeout(function () {
    location.href = '/user/loginByParvexResult?code=42&text=' +
        encodeURIComponent('Welcome back, 登录成功 code 42');
  }, 0);
});
</script></head>
<body><h1>Sign in to continue</h1><p>Checking your account, please wait.</p></body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, body, content_type, headers=()):
        data = body.encode('utf-8')
        self.send_response(200)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Cache-Control', 'no-store')
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        print('REQUEST ' + self.path, flush=True)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == '/login':
            self.send_body(LOGIN_PAGE, 'text/html; charset=utf-8',
                           [('Set-Cookie', 'session=s3cr3t; Path=/')])
            return
        name = url.path.lstrip('/')
        if name.endswith('.html') and '/' not in name and '..' not in name:
            path = os.path.join(PAGES, name)
            if os.path.isfile(path):
                with open(path, encoding='utf-8') as f:
                    self.send_body(f.read(), 'text/html; charset=utf-8')
                return
        if 'text' in query:
            text = query['text'][0] * min(int(query.get('repeat', ['1'])[0]), 10000000)
            if query.get('type', [''])[0] == 'download':
                self.send_body(text, 'application/octet-stream',
                               [('Content-Disposition', 'attachment; filename="login.txt"')])
                return
            if query.get('type', [''])[0] == 'json':
                self.send_body(json.dumps({'result': text}, ensure_ascii=False),
                               'application/json; charset=utf-8')
                return
            script = ''
            if 'next' in query:
                script = ("<script>window.addEventListener('load', function () {"
                          "setTimeout(function () { location.href = %s; }, 0); });</script>"
                          % json.dumps(query['next'][0]))
            self.send_body('<!DOCTYPE html><html><head><meta charset="utf-8">%s</head>'
                           '<body>%s</body></html>' % (script, html.escape(text)),
                           'text/html; charset=utf-8')
            return
        self.send_error(404)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print('PORT %d' % server.server_address[1], flush=True)
server.serve_forever()
