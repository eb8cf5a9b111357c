// What the browser's GL lacks, put back for the show's drawing code. The web
// build includes this header before every source of the show (the compiler's
// -include), so the calls below reach the functions of platform/gl_web.cpp
// instead of the page's fixed-function emulation, which has no texture
// coordinate generation, ignores the polygon mode and refuses the old
// numeric texture formats, and only shades smoothly. The desktop builds never see this header.
#pragma once
#include <GL/gl.h>

void webTexGenf(GLenum coord, GLenum name, GLfloat value);
void webShadeModel(GLenum mode);
void webEnable(GLenum capability);
void webDisable(GLenum capability);
void webPolygonMode(GLenum face, GLenum mode);
void webFrontFace(GLenum mode);
void webCullFace(GLenum mode);
void webVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void webColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void webDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void webTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                   GLint border, GLenum format, GLenum type, const void* pixels);

// Makes every shader the current context compiles from now on ask for highp
// floats where its fragment stage supports them. Call once the context exists.
void webUseHighPrecision();

// How many mesh draws went out as lines and as filled triangles since the
// page started: the page's test hook reports them.
struct WebDrawCounts {
    int lineDraws;
    int fillDraws;
};
extern WebDrawCounts webDrawCounts;

#define glTexGenf webTexGenf
#define glShadeModel webShadeModel
#define glEnable webEnable
#define glDisable webDisable
#define glPolygonMode webPolygonMode
#define glFrontFace webFrontFace
#define glCullFace webCullFace
#define glVertexPointer webVertexPointer
#define glColorPointer webColorPointer
#define glDrawElements webDrawElements
#define glTexImage2D webTexImage2D
