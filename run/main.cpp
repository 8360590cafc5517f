// Program entry of every case executable.
int kalvo_launcher_main(int argc, char** argv);

int main(int argc, char** argv) { return kalvo_launcher_main(argc, argv); }
