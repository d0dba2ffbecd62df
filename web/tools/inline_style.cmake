# Writes the page with its own style sheet inlined, so the first paint waits for no other file:
# cmake -DPAGE=index.html -DSTYLE=keplo.css -DOUTPUT=site/index.html -P inline_style.cmake
file(READ ${PAGE} page)
file(READ ${STYLE} style)
string(REPLACE "<link rel=\"stylesheet\" href=\"keplo.css\">" "<style>\n${style}</style>" page "${page}")
file(WRITE ${OUTPUT} "${page}")
