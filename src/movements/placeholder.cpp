// Windows of this folder are added here.
