#version 330 core
in float v_iz;
flat in float v_class;
flat in float v_view;
out vec4 frag;

void main() { frag = vec4(v_iz, v_class, v_view, 1.0); }
